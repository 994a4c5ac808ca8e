# -*- coding: utf-8 -*-
# Copyright: 2026 the VQ-R730 setting tool team. All rights reserved.
"""vqr.display.info: vqr-setup's ports, status and test on the host, over the
connection."""

from __future__ import absolute_import, division, print_function

__metaclass__ = type

from ansible_collections.vqr.display.plugins.module_utils.vqr_setup import (
    INFO_ARGUMENT_SPEC, info_arguments, info_result)
from ansible_collections.vqr.display.plugins.plugin_utils.host_command import (
    VqrSetupAction, not_run_message)


class ActionModule(VqrSetupAction):
    ARGUMENT_SPEC = INFO_ARGUMENT_SPEC

    def run(self, tmp=None, task_vars=None):
        result = super(ActionModule, self).run(tmp, task_vars)
        params = self.host_params()
        binary = params['binary']
        runs = {}
        for key, args in info_arguments(params, self._task.check_mode):
            rc, stdout, stderr, dummy = self.run_vqr_setup(binary, args)
            message = not_run_message(binary, rc, stdout, stderr)
            if message:
                result.update(failed=True, changed=False, msg=message)
                return result
            runs[key] = (rc, stdout, stderr)
        result.update(info_result(**runs))
        return self.finished(result)
