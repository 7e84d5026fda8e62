# per-switch.yml's way to the job's table (module_utils/kestrin_job.py), in plain Jinja filters.

from __future__ import annotations

import importlib.util
import os

_table = importlib.util.spec_from_file_location("kestrin_job", os.path.join(
    os.path.dirname(os.path.realpath(__file__)), os.pardir, "module_utils", "kestrin_job.py"))
kestrin_job = importlib.util.module_from_spec(_table)
_table.loader.exec_module(kestrin_job)


def job(variables, name):
    """hostvars[NAME] | kestrin_job(NAME): the switch's job, for the kestrin_fleet module."""
    return kestrin_job.job_of(name, variables)


def unset_passwords(names, hostvars):
    """NAMES | kestrin_unset_passwords(hostvars): what stops the play when any of the switches
    NAMES lacks a password, or nothing."""
    return kestrin_job.unset_message(
        [kestrin_job.job_of(name, hostvars[name], kestrin_job.SECRETS) for name in names])


class FilterModule:
    def filters(self):
        return {"kestrin_job": job, "kestrin_unset_passwords": unset_passwords}
