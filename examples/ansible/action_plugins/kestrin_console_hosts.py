# Runs on the controller, once a batch: starts the kestrin_fleet module on every console host of
# the batch at once, each with its own switches' jobs, and returns every switch's status and
# message by name. A task delegated to each console host would cost Ansible's main process a
# task for every switch of the play, run or skipped; this costs it one.
#
# Ansible has no public way for an action to reach hosts other than its own: this one makes
# each console host's connection as Ansible's task executor would for a task delegated there,
# with some of its internals (PlayContext.set_task_and_variable_override, a connection plugin
# made directly, its _shell). site.yml checks before this runs that the release is one where
# they are as used here, and that the strategy is linear.

from __future__ import annotations

import importlib.util
import os
import threading

from ansible import constants as C
from ansible import context
from ansible.errors import AnsibleError
from ansible.module_utils.common.text.converters import to_text
from ansible.plugins.action import ActionBase
from ansible.plugins.loader import action_loader, connection_loader
from ansible.template import Templar

# The job's table, beside the module that reads it on the console hosts.
_table = importlib.util.spec_from_file_location("kestrin_job", os.path.join(
    os.path.dirname(os.path.realpath(__file__)), os.pardir, "module_utils", "kestrin_job.py"))
kestrin_job = importlib.util.module_from_spec(_table)
_table.loader.exec_module(kestrin_job)

# How much of a failed module's standard error goes into its switches' messages.
STDERR_TAIL = 400


def stderr_tail(outcome, secrets):
    """The end of a failed module's standard error, printable, bounded and without any of the
    passwords, to go after its message; or nothing."""
    text = to_text(outcome.get("module_stderr") or "")
    for secret in secrets:
        text = text.replace(secret, kestrin_job.MASK)
    text = " ".join("".join(c if c.isprintable() else " " for c in text).split())
    if len(text) > STDERR_TAIL:
        text = "..." + text[-STDERR_TAIL:]
    return ": " + text if text else ""


class ActionModule(ActionBase):
    TRANSFERS_FILES = False
    _VALID_ARGS = frozenset()

    def run(self, tmp=None, task_vars=None):
        result = super().run(tmp, task_vars)
        hostvars = task_vars["hostvars"]
        batch = task_vars["ansible_play_batch"]
        everyone = task_vars["ansible_play_hosts_all"]
        jobs = [kestrin_job.job_of(name, hostvars[name]) for name in batch]
        # The first batch checks the play's other switches' secrets too, by the same rule (and
        # sends them nowhere), so that a password missing anywhere stops the play before any
        # switch is touched.
        elsewhere = []
        if batch[0] == everyone[0]:
            in_batch = set(batch)
            elsewhere = [kestrin_job.job_of(name, hostvars[name], kestrin_job.SECRETS)
                         for name in everyone if name not in in_batch]
        unset = kestrin_job.unset_message(jobs + elsewhere)
        if unset:
            result.update(changed=False, switches={}, unset=unset)
            return result
        by_host = {}
        switches = {}
        for job in jobs:
            fault = kestrin_job.job_fault(job)
            if fault:
                switches[job["name"]] = {"rc": -1, "msg": fault}
                continue
            by_host.setdefault(to_text(job["console_host"]), []).append(job)
        runs = {}
        # A console host's outcome: the module's result, or the reason it has none, whatever
        # went wrong (its switches each say so).
        outcomes = {}
        # Connections are made here, one at a time (the plugin loader is not for threads), and
        # the module runs then share the forks' worth of console hosts at once.
        for host, host_jobs in by_host.items():
            try:
                if host not in hostvars:
                    raise AnsibleError("no such host in the inventory")
                runs[host] = self._console_host(host, hostvars[host]) + (host_jobs,)
            except Exception as error:  # pylint: disable=broad-except
                outcomes[host] = {"failed": True, "msg": to_text(error)}
        slots = threading.Semaphore(max(1, context.CLIARGS.get("forks") or C.DEFAULT_FORKS))

        def run_on(host):
            action, host_vars, host_jobs = runs[host]
            with slots:
                try:
                    outcomes[host] = action._execute_module(
                        module_name="kestrin_fleet", module_args={"jobs": host_jobs},
                        task_vars=host_vars, wrap_async=False)
                except Exception as error:  # pylint: disable=broad-except
                    outcomes[host] = {"failed": True, "msg": to_text(error)}
                finally:
                    action._connection.close()

        threads = [threading.Thread(target=run_on, args=(host,)) for host in runs]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()
        for host, host_jobs in by_host.items():
            outcome = outcomes.get(host, {})
            if "switches" in outcome and not outcome.get("failed"):
                switches.update(outcome["switches"])
                continue
            secrets = [to_text(job[field.key]) for job in host_jobs
                       for field in kestrin_job.SECRETS if job.get(field.key)]
            message = "%s: %s%s" % (host, outcome.get("msg") or "no result from kestrin",
                                    stderr_tail(outcome, secrets))
            for job in host_jobs:
                switches[job["name"]] = {"rc": -1, "msg": message}
        result.update(changed=False, switches=switches, unset="")
        return result

    def _console_host(self, host, host_vars):
        """An action of this task's on HOST's own connection, as Ansible would make it for a task
        delegated there, and the variables that the module run there takes."""
        variables = {name: host_vars[name] for name in host_vars if name.startswith("ansible_")}
        variables["inventory_hostname"] = host
        templar = Templar(loader=self._loader, variables=variables)
        play_context = self._play_context.set_task_and_variable_override(
            task=self._task, variables=variables, templar=templar)
        # As for a task delegated there: the host's own connection, else the play's (its
        # connection keyword, or -c).
        kind = variables.get("ansible_connection") or self._task.connection
        if kind == "smart":
            kind = "ssh"
        connection = connection_loader.get(kind, play_context, None)
        if not connection:
            raise AnsibleError("no connection plugin '%s'" % kind)
        # Each plugin takes from the host's variables the ones that its options name.
        connection.set_options(var_options=variables)
        connection._shell.set_options(var_options=variables)
        action = action_loader.get(
            "ansible.legacy.normal", task=self._task, connection=connection,
            play_context=play_context, loader=self._loader, templar=templar,
            shared_loader_obj=self._shared_loader_obj)
        return action, variables
