# A switch's job for kestrin: the one table of its fields and the rules that read it. The module
# imports it on the console host; the action (site.yml) and the filters (per-switch.yml) load it
# on the controller.

from __future__ import annotations

import collections
import shlex

Field = collections.namedtuple("Field", "variable key env required secret default",
                               defaults=(False, False, None))

# A job's fields, one a row: the inventory variable that gives it, its key in the job, the
# environment variable that gives it to kestrin (None: it says where and how kestrin runs, its
# host, its path or its arguments), whether a switch must have it, whether it is a secret (kept
# out of every log, message and command line), and its value where the variable is not defined.
# kestrin takes a field's value as text; true as "yes", and a false or null one not at all.
FIELDS = (
    Field("console_host", "console_host", None, required=True),
    Field("kestrin", "kestrin", None, default="kestrin"),
    Field("console_device", "device", "SW_TTY", required=True),
    Field("switch_user", "user", "SW_USER", required=True),
    Field("switch_password", "password", "SW_PASS", required=True, secret=True),
    Field("switch_enable_password", "enable_password", "SW_ENABLE_PASS", secret=True),
    Field("switch_hostname", "hostname", "SW_HOSTNAME"),
    Field("save", "save", "SW_SAVE"),
    Field("vlan", "vlan", None, required=True),
    Field("ports", "ports", None, required=True),
)
SECRETS = tuple(field for field in FIELDS if field.secret)
MASK = "********"


def job_of(name, variables, fields=FIELDS):
    """A switch's job from its variables (a mapping), by job key: each of FIELDS."""
    result = {"name": name}
    for field in fields:
        result[field.key] = (variables[field.variable] if field.variable in variables
                             else field.default)
    return result


def password_unset(job):
    """The one rule for a switch's secrets: one that it must have is set and not empty (the
    console password), one that it may have is either not set (null) or not empty (the enable
    password)."""
    return any(not job.get(field.key) if field.required else job.get(field.key) == ""
               for field in SECRETS)


def unset_message(jobs):
    """What stops the play when any of JOBS lacks a password, or nothing."""
    names = [job["name"] for job in jobs if password_unset(job)]
    if not names:
        return ""
    return ("no console password (switch_password) or an empty enable password for %s: set "
            "SWITCH_PASSWORD (or the variable from Ansible Vault); no switch was touched"
            % ", ".join(names))


def job_fault(job):
    """What is missing or wrong in a switch's job, or None."""
    missing = [field.variable for field in FIELDS if field.required and job.get(field.key) is None]
    if missing:
        return "not set: %s" % ", ".join(missing)
    if not isinstance(job["ports"], list) or not job["ports"]:
        return "ports must be a list of ports, not %s" % str(job["ports"])[:80]
    return None


def module_options():
    """The module's options for a job: every field as the job has it, a secret never logged."""
    options = {"name": {"type": "str", "required": True}}
    for field in FIELDS:
        options[field.key] = {"type": "raw", "no_log": field.secret}
    return options


def environment(job):
    """The environment variables that give kestrin the job."""
    variables = {}
    for field in FIELDS:
        value = job.get(field.key)
        if field.env and value is not None and value is not False:
            variables[field.env] = "yes" if value is True else str(value)
    return variables


def command(job):
    return [job["kestrin"], "set", str(job["vlan"])] + [str(port) for port in job["ports"]]


def shown(job):
    """The run as a shell would take it, each secret masked."""
    secret = {field.env for field in SECRETS}
    words = ["%s=%s" % (name, MASK if name in secret else shlex.quote(value))
             for name, value in environment(job).items()]
    return " ".join(words + [shlex.quote(word) for word in command(job)])
