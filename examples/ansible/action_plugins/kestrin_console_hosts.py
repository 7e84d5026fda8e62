# Runs on the controller, once a batch: starts the kestrin_fleet module on every console host of
# the batch at once, each with its own switches' jobs, and returns every switch's status and
# message by name. A task delegated to each console host would cost Ansible's main process a
# task for every switch of the play, run or skipped; this costs it one.

from __future__ import annotations

import os
import threading

from ansible import constants as C
from ansible import context
from ansible.errors import AnsibleError
from ansible.module_utils.common.text.converters import to_text
from ansible.plugins.action import ActionBase
from ansible.plugins.loader import action_loader, connection_loader
from ansible.template import Templar


class ActionModule(ActionBase):
    TRANSFERS_FILES = False
    _VALID_ARGS = frozenset(("jobs", "unset_elsewhere"))

    def run(self, tmp=None, task_vars=None):
        result = super().run(tmp, task_vars)
        jobs = self._task.args.get("jobs") or []
        unset = [job["name"] for job in jobs
                 if not job["password"] or job.get("enable_password") == ""]
        unset += self._task.args.get("unset_elsewhere") or []
        if unset:
            result.update(changed=False, switches={}, unset=", ".join(unset))
            return result
        by_host = {}
        for job in jobs:
            job = dict(job)
            by_host.setdefault(job.pop("console_host"), []).append(job)
        hostvars = task_vars["hostvars"]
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
        switches = {}
        for host, host_jobs in by_host.items():
            outcome = outcomes.get(host, {})
            if "switches" in outcome and not outcome.get("failed"):
                switches.update(outcome["switches"])
                continue
            message = "%s: %s" % (host, outcome.get("msg") or "no result from kestrin")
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
        kind = variables.get("ansible_connection") or C.DEFAULT_TRANSPORT
        connection = connection_loader.get(
            kind, play_context, None, task_uuid=self._task._uuid,
            ansible_playbook_pid=to_text(os.getppid()))
        if not connection:
            raise AnsibleError("no connection plugin '%s'" % kind)
        task_keys = self._task.dump_attrs()
        task_keys["timeout"] = play_context.timeout
        del task_keys["retries"]
        for plugin, kind_name in ((connection, "connection"), (connection._shell, "shell")):
            names = C.config.get_plugin_vars(kind_name, plugin._load_name)
            plugin.set_options(task_keys=task_keys,
                               var_options={name: variables[name] for name in names
                                            if name in variables})
        connection.update_vars(variables)
        connection._play_context = play_context.set_task_and_variable_override(
            task=self._task, variables=variables, templar=templar)
        action = action_loader.get(
            "ansible.legacy.normal", task=self._task, connection=connection,
            play_context=connection._play_context, loader=self._loader, templar=templar,
            shared_loader_obj=self._shared_loader_obj)
        return action, variables
