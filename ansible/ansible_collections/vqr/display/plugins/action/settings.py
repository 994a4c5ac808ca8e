# -*- coding: utf-8 -*-
# Copyright: 2026 the VQ-R730 setting tool team. All rights reserved.
"""vqr.display.settings: vqr-setup apply on the host, over the connection."""

from __future__ import absolute_import, division, print_function

__metaclass__ = type

from ansible_collections.vqr.display.plugins.module_utils.vqr_setup import (
    SETTINGS_ARGUMENT_SPEC, apply_arguments, settings_result)
from ansible_collections.vqr.display.plugins.plugin_utils.host_command import (
    VqrSetupAction, not_run_message)


class ActionModule(VqrSetupAction):
    ARGUMENT_SPEC = SETTINGS_ARGUMENT_SPEC

    def run(self, tmp=None, task_vars=None):
        result = super(ActionModule, self).run(tmp, task_vars)
        params = self.host_params()
        binary = params['binary']
        rc, stdout, stderr, elapsed_ms = self.run_vqr_setup(binary, apply_arguments(params, self._task.check_mode))
        message = not_run_message(binary, rc, stdout, stderr)
        if message:
            result.update(failed=True, changed=False, exit_status=rc, elapsed_ms=elapsed_ms, msg=message)
            return result
        result.update(settings_result(rc, stdout, stderr, elapsed_ms, self._task.diff))
        return self.finished(result)
