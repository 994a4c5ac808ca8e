# -*- coding: utf-8 -*-
# Copyright: 2026 the VQ-R730 setting tool team. All rights reserved.
"""vqr-setup on the managed host, run by the controller through the task's
connection as one shell command: no module is sent and no Python starts on
the host, which is most of a task's time when a fleet's records already
match. The modules' option and result tables are the same (module_utils)."""

from __future__ import absolute_import, division, print_function

__metaclass__ = type

import shlex
import time

from ansible.errors import AnsibleActionFail
from ansible.plugins.action import ActionBase

# Exit statuses of a POSIX shell that found no program to run.
NOT_FOUND = 127
NOT_RUNNABLE = 126


def controller_spec(spec):
    """The argument spec as the controller checks it: a path stays as written,
    since ~ means the host's home, not the controller's (host_params expands it
    there). A module's path options would be expanded on the host."""
    copy = {}
    for name, entry in spec.items():
        entry = dict(entry)
        if entry.get('type') == 'path':
            entry['type'] = 'str'
        if 'options' in entry:
            entry['options'] = controller_spec(entry['options'])
        copy[name] = entry
    return copy


def path_options(spec):
    """The top-level options that are paths on the host."""
    return [name for name, entry in spec.items() if entry.get('type') == 'path']


def command_line(argv, environment=''):
    """The POSIX shell command that runs argv as it stands: every word quoted,
    so that nothing in an option's value is split, expanded or run by the
    shell. environment is the shell's prefix of variable assignments."""
    words = ' '.join(shlex.quote(word) for word in argv)
    return '%s %s' % (environment, words) if environment else words


def not_run_message(binary, rc, stdout, stderr):
    """What to say when the shell could not start vqr-setup at all, or None."""
    if rc not in (NOT_FOUND, NOT_RUNNABLE) or stdout.strip():
        return None
    return ("Couldn't run %s on the host (exit status %d): %s. Install the vqr-setup package there, "
            "or name the program with the binary option." % (binary, rc, stderr.strip() or 'not found'))


class VqrSetupAction(ActionBase):
    """An action that runs vqr-setup on the host; ARGUMENT_SPEC is its module's."""

    TRANSFERS_FILES = False
    _supports_check_mode = True
    _supports_async = False
    ARGUMENT_SPEC = {}

    def host_params(self):
        """The task's options, checked against the module's spec, with each
        path's ~ expanded on the host."""
        validation, dummy = self.validate_argument_spec(argument_spec=controller_spec(self.ARGUMENT_SPEC))
        params = dict(validation.validated_parameters)
        for name in path_options(self.ARGUMENT_SPEC):
            if isinstance(params.get(name), str) and params[name].startswith('~'):
                params[name] = self._remote_expand_user(params[name])
        return params

    def run_vqr_setup(self, binary, args):
        """vqr-setup's (rc, stdout, stderr, elapsed_ms) on the host."""
        if getattr(self._connection._shell, 'SHELL_FAMILY', 'sh') != 'sh':
            raise AnsibleActionFail('vqr.display runs vqr-setup through a POSIX shell; this host has %s. '
                                    'On Windows, run vqr-setup.exe apply from the installed programs.'
                                    % self._connection._shell.SHELL_FAMILY)
        started = time.monotonic()
        out = self._low_level_execute_command(command_line([binary] + args, self._compute_environment_string()))
        elapsed_ms = int((time.monotonic() - started) * 1000)
        return out['rc'], out['stdout'], out['stderr'], elapsed_ms

    @staticmethod
    def finished(result):
        """The task's result: its warnings only when there are some."""
        if not result.get('warnings'):
            result.pop('warnings', None)
        return result
