#!/usr/bin/python
# Runs kestrin for every switch whose console hangs off this host, all at once (kestrin is cheap
# and each console is a line of its own), and returns each switch's status and message by name:
# one Python start and one SSH session a console host, not one a switch.

from __future__ import annotations

import os
import subprocess
import tempfile

from ansible.module_utils.basic import AnsibleModule
from ansible.module_utils.kestrin_job import command, environment, job_fault, module_options, shown

DOCUMENTATION = r"""
module: kestrin_fleet
short_description: Run kestrin for many switches on their console host at once
description:
  - Starts one kestrin run a job, each with its console device, user and password in its own
    environment, waits for all of them and returns each one's status and message by name.
  - It changes nothing itself and never fails for a switch's failure; the play reports each
    switch from the results.
  - In check mode it runs nothing and returns each job's command line instead, each secret
    masked.
options:
  jobs:
    description: One a switch, its fields as module_utils/kestrin_job.py names them.
    type: list
    elements: dict
    required: true
"""


def start(job):
    """One kestrin run: its process and the file that takes its messages, or its result now."""
    output = tempfile.TemporaryFile()
    try:
        process = subprocess.Popen(
            command(job), env=dict(os.environ, **environment(job)),
            stdin=subprocess.DEVNULL, stdout=output, stderr=subprocess.STDOUT)
    except OSError as error:
        output.close()
        return None, {"rc": 127, "msg": "%s: couldn't start kestrin (%s)"
                                     % (job["kestrin"], error.strerror)}
    except (TypeError, ValueError) as error:
        # A job with a null or malformed field: that switch's failure, not the others'. The
        # error names a type or a fault, never a field's value.
        output.close()
        return None, {"rc": 127, "msg": "couldn't start kestrin: %s" % error}
    return process, output


def would_run(job):
    """A job in check mode: the run that it would start, or its failure."""
    try:
        return {"rc": 0, "msg": "", "command": shown(job)}
    except (TypeError, ValueError) as error:
        return {"rc": 127, "msg": "couldn't start kestrin: %s" % error}


def finish(process, output):
    status = process.wait()
    output.seek(0)
    text = output.read().decode("utf-8", "replace").strip()
    output.close()
    return {"rc": status, "msg": text}


def main():
    module = AnsibleModule(
        argument_spec={"jobs": {"type": "list", "elements": "dict", "required": True,
                                "options": module_options()}},
        supports_check_mode=True)
    results = {}
    runs = []
    for job in module.params["jobs"]:
        fault = job_fault(job)
        if fault:
            results[job["name"]] = {"rc": -1, "msg": fault}
        elif module.check_mode:
            results[job["name"]] = would_run(job)
        else:
            runs.append((job["name"], start(job)))
    for name, (process, output) in runs:
        results[name] = finish(process, output) if process else output
    module.exit_json(changed=False, switches=results)


if __name__ == "__main__":
    main()
