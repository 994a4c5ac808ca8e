#!/usr/bin/python
# -*- coding: utf-8 -*-
# Copyright: 2026 the VQ-R730 setting tool team. All rights reserved.

from __future__ import absolute_import, division, print_function

__metaclass__ = type

DOCUMENTATION = r'''
---
module: info
short_description: Gather what a host knows of its VQ-R730 customer displays
description:
  - Gathers C(ansible_facts.vqr_display) on the managed host, from C(vqr-setup).
  - The serial ports, from C(vqr-setup ports --json), which opens none.
  - The record of what each display was last set to, from C(vqr-setup status --json). The display
    cannot tell its settings back, so this is what C(vqr-setup) stored, not what was read from it.
  - With I(probe=true), also the communication test of C(vqr-setup test --json).
  - The task never changes anything it reports, so it is never changed, also with I(probe=true).
version_added: "1.0.0"
author:
  - The VQ-R730 setting tool team
options:
  probe:
    description:
      - Also run the communication test on I(port).
      - B(The test resets the display and shows a greeting on it), as the window's Communication
        Test button does, so it is off by default; what the display showed before is gone.
      - A probe that finds no display does not fail the task; C(probe.succeeded) says so.
    type: bool
    default: false
attributes:
  check_mode:
    support: full
    description: The ports and the record are read in check mode too; the probe is left out.
  diff_mode:
    support: none
  facts:
    support: full
notes:
  - The probe tests I(port) with the line options given.
extends_documentation_fragment:
  - vqr.display.vqr_setup
seealso:
  - module: vqr.display.settings
'''

EXAMPLES = r'''
- name: Gather the ports and the record
  vqr.display.info:

- name: Show what each display was last set to
  ansible.builtin.debug:
    var: ansible_facts.vqr_display.displays

- name: Check that the display answers (this resets it and shows a greeting)
  vqr.display.info:
    port: /dev/ttyUSB0
    probe: true
'''

RETURN = r'''
ansible_facts:
  description: The facts gathered.
  returned: always
  type: complex
  contains:
    vqr_display:
      description: What the host knows of its displays.
      returned: always
      type: complex
      contains:
        ports:
          description: What each of C(COM1) to C(COM9) stands for, as C(vqr-setup ports --json) gives it.
          returned: always
          type: list
          elements: dict
          sample:
            - port: COM1
              device: /dev/ttyUSB0
              presence: present
              description: "/dev/ttyUSB0: FTDI FT232R USB UART, serial A9X1"
        present:
          description: Every serial device present, with its C(/dev/serial/by-id/) name.
          returned: always
          type: list
          elements: dict
        state:
          description: The record's file.
          returned: always
          type: str
          sample: /var/lib/vqr-setup/state.json
        displays:
          description:
            - Each display the record knows, with its C(key), its C(device) now, and its C(set_ups),
              each with the values last stored, the line settings, the time and the tool's version.
          returned: always
          type: list
          elements: dict
        probe:
          description: The communication test's result.
          returned: when probe is true and not in check mode
          type: dict
          sample:
            succeeded: true
            exit_status: 0
            model: VQ-R730
            identified: true
            device: /dev/ttyUSB0
            message: Succeeded in the communication with VQ-R730.
'''

from ansible.module_utils.basic import AnsibleModule
from ansible_collections.vqr.display.plugins.module_utils.vqr_setup import (
    INFO_ARGUMENT_SPEC, finish, info_arguments, info_result)


# Ansible runs the action plugin of the same name, which runs vqr-setup over the
# connection without Python on the host; this is the same task as a module.
def main():
    module = AnsibleModule(argument_spec=INFO_ARGUMENT_SPEC, supports_check_mode=True)
    binary = module.get_bin_path(module.params['binary'], required=True)
    runs = dict((key, module.run_command([binary] + args))
                for key, args in info_arguments(module.params, module.check_mode))
    finish(module, info_result(**runs))


if __name__ == '__main__':
    main()
