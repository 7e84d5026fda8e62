#!/usr/bin/python
# Runs kestrin for every switch whose console hangs off this host, all at once (kestrin is cheap
# and each console is a line of its own), and returns each switch's status and message by name:
# one Python start and one SSH session a console host, not one a switch.

from __future__ import annotations

import os
import subprocess
import tempfile

from ansible.module_utils.basic import AnsibleModule

DOCUMENTATION = r"""
module: kestrin_fleet
short_description: Run kestrin for many switches on their console host at once
description:
  - Starts one kestrin run a job, each with its console device, user and password in its own
    environment, waits for all of them and returns each one's status and message by name.
  - It changes nothing itself and never fails for a switch's failure; the play reports each
    switch from the results.
options:
  jobs:
    description: One a switch.
    type: list
    elements: dict
    required: true
"""

JOB_OPTIONS = {
    "name": {"type": "str", "required": True},
    "kestrin": {"type": "str", "default": "kestrin"},
    "device": {"type": "str", "required": True},
    "user": {"type": "str", "required": True},
    "password": {"type": "str", "required": True, "no_log": True},
    "enable_password": {"type": "str", "no_log": True},
    "vlan": {"type": "str", "required": True},
    "ports": {"type": "list", "elements": "str", "required": True},
}


def start(job):
    """One kestrin run: its process and the file that takes its messages, or a failure now."""
    env = dict(os.environ, SW_TTY=job["device"], SW_USER=job["user"], SW_PASS=job["password"])
    if job["enable_password"] is not None:
        env["SW_ENABLE_PASS"] = job["enable_password"]
    output = tempfile.TemporaryFile()
    try:
        process = subprocess.Popen(
            [job["kestrin"], "set", job["vlan"]] + job["ports"],
            env=env, stdin=subprocess.DEVNULL, stdout=output, stderr=subprocess.STDOUT)
    except OSError as error:
        output.close()
        return None, "%s: couldn't start kestrin (%s)" % (job["kestrin"], error.strerror)
    except (TypeError, ValueError) as error:
        # A job with a null or malformed field: that switch's failure, not the others'. The
        # error names a type or a fault, never a field's value.
        output.close()
        return None, "couldn't start kestrin: %s" % error
    return process, output


def finish(process, output):
    status = process.wait()
    output.seek(0)
    text = output.read().decode("utf-8", "replace").strip()
    output.close()
    return {"rc": status, "msg": text}


def main():
    module = AnsibleModule(
        argument_spec={"jobs": {"type": "list", "elements": "dict", "required": True,
                                "options": JOB_OPTIONS}},
        supports_check_mode=False)
    runs = [(job["name"], start(job)) for job in module.params["jobs"]]
    results = {}
    for name, (process, output) in runs:
        results[name] = finish(process, output) if process else {"rc": 127, "msg": output}
    module.exit_json(changed=False, switches=results)


if __name__ == "__main__":
    main()
