#!/usr/bin/python
# -*- coding: utf-8 -*-
# Copyright: 2026 the VQ-R730 setting tool team. All rights reserved.

from __future__ import absolute_import, division, print_function

__metaclass__ = type

DOCUMENTATION = r'''
---
module: settings
short_description: Store the settings of a VQ-R730 customer display
description:
  - Stores the default code table and international character set, memory switches 1 and 5 and the
    maker area of a VQ-R730 customer display, by running C(vqr-setup apply) on the managed host.
  - Each set-up (Command default, memory switches, maker area) that at least one given option
    belongs to is run, in that order. The first that fails ends the run.
  - The display cannot tell its settings back, so C(vqr-setup) keeps a record of what each display
    was last set to. A set-up whose values equal the record's is not sent again, and the task
    reports no change. I(force=true) sends every named set-up all the same.
  - The task fails when C(vqr-setup) fails. It is never reported as unreachable, which Ansible
    keeps for connections.
version_added: "1.0.0"
author:
  - The VQ-R730 setting tool team
options:
  code_table:
    description:
      - The code table the display loads when it is initialised, by the name the window lists
        (C(PC850 (Multilingual\))), its short name (C(PC850)) or its index, 0 to 11.
      - Runs the Command default set-up.
    type: str
  international:
    description:
      - The international character set, by name (C(USA), C(Germany), ...) or index, 0 to 13.
      - Runs the Command default set-up.
    type: str
  factory_setting:
    description:
      - C(true) loads the factory setting instead of changing the defaults; C(false) changes them.
      - Runs the Command default set-up.
    type: bool
  initialize:
    description:
      - C(false) leaves out loading the factory defaults before the new ones.
      - C(true) alone runs the Command default set-up with the settings file's or built-in values.
    type: bool
  memory_switches:
    description:
      - Memory switches 1 and 5. Any of them runs the memory switch set-up; those not given take
        the settings file's or the built-in values.
    type: dict
    suboptions:
      power_on_status:
        description: MSW 1 bit 0, send the power-on status to the host.
        type: bool
      small_buffer:
        description: MSW 1 bit 1, a small (50 bytes) transfer buffer.
        type: bool
      pass_20x2:
        description: MSW 5 bit 0, the pass-through mode of 20 columns and 2 lines.
        type: bool
      pass_256x64:
        description: MSW 5 bit 1, the pass-through mode of 256x64.
        type: bool
      macro:
        description: MSW 5 bit 2, run the macro when the display is switched on.
        type: bool
      emulate:
        description: MSW 5 bit 3, the indication emulated, of the VQ-R41x or the VQ-R31x.
        type: str
        choices: ['41x', '31x']
  maker_area:
    description:
      - The maker area. Runs the maker area set-up, which needs I(serial).
      - Each field is stored as single bytes (ISO 8859-1), at most 91 of them, with no control
        character.
    type: dict
    suboptions:
      maker:
        description: The maker name; C(KAVEL) unless the settings file names another.
        type: str
      model:
        description: The model name; C(VQ-R730) unless the settings file names another.
        type: str
      serial:
        description: The serial number.
        type: str
        required: true
  force:
    description: Send every named set-up, also those whose values the record has.
    type: bool
    default: false
  log:
    description: Append one CSV line for each set-up run to this file on the managed host.
    type: path
  trace:
    description: Append a decoded trace of the serial line to this file on the managed host.
    type: path
attributes:
  check_mode:
    support: full
    description: Runs C(vqr-setup apply --check), which opens no port and sends nothing.
  diff_mode:
    support: full
    description: The diff shows each set-up's values as recorded before and as they are after.
notes:
  - In check mode, I(before) is what the record holds, never what is read from the display,
    which cannot tell its settings back.
  - The memory switch set-up takes about 8 seconds a display, during which the display shows its
    setting mode. Use enough C(forks) to set a fleet at once.
  - Exit statuses 3, 129, 130 and 143 of C(vqr-setup) mean that the run stopped while the display
    was being set. The task fails, is reported changed, and warns that the display may still be in
    a setting mode.
  - Exit status 73 means that the record could not be written (a full disk, a read-only folder).
    Before a set-up nothing was sent; after one the record keeps it as begun, so that the next
    run sends it again. The task fails, naming the file and the reason, and is changed when a
    set-up was stored.
  - Exit status 74 means that everything was stored but the log line could not be written. The
    task is changed and warns about the log.
extends_documentation_fragment:
  - vqr.display.vqr_setup
seealso:
  - module: vqr.display.info
'''

EXAMPLES = r'''
- name: Set the code table and the international character set
  vqr.display.settings:
    port: /dev/ttyUSB0
    code_table: PC858
    international: Germany

- name: Set the memory switches, emulating the VQ-R31x indication
  vqr.display.settings:
    port: /dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A9X1-if00-port0
    memory_switches:
      power_on_status: true
      macro: true
      emulate: '31x'

- name: Write the maker area, logging the run
  vqr.display.settings:
    port: COM1
    settings_file: /etc/vqr-setup/R7Custum.ini
    maker_area:
      serial: "{{ till_serial }}"
    log: /var/log/vqr-setup.csv

- name: Send the memory switches again, whatever the record says
  vqr.display.settings:
    port: /dev/ttyUSB0
    memory_switches:
      macro: true
    force: true
'''

RETURN = r'''
changed:
  description: True when a set-up was sent to the display (in check mode, when one would be).
  returned: always
  type: bool
operations:
  description:
    - Each set-up named, in the order run, as C(vqr-setup --json) gives it.
    - Its C(name) (C(defaults), C(msw), C(maker-area)), its C(status) (C(applied), C(unchanged),
      C(would apply), C(failed) or C(not run)), and for those run their C(outcome) and
      C(exit_status).
  returned: when vqr-setup ran
  type: list
  elements: dict
  sample:
    - name: msw
      status: applied
      outcome:
        kind: information
        result: succeeded
        lines: [Finished the Memory Switch setting.]
      exit_status: 0
device:
  description: The device the port resolved to.
  returned: when vqr-setup ran
  type: str
  sample: /dev/ttyUSB0
exit_status:
  description: The exit status of C(vqr-setup).
  returned: always
  type: int
  sample: 0
elapsed_ms:
  description:
    - How long C(vqr-setup) ran, in milliseconds, as the controller saw it (over ssh, with the
      connection's round trip). Each set-up's own time, from the port's opening to its closing, is
      the C(elapsed_ms) of its entry in I(operations).
  returned: always
  type: int
  sample: 7320
model:
  description: The model name the display gave, when one answered with its name.
  returned: when vqr-setup ran
  type: str
  sample: VQ-R730
before:
  description: For each set-up, the values the record held before the run (null when none).
  returned: when vqr-setup ran
  type: dict
after:
  description: For each set-up, the values it sets.
  returned: when vqr-setup ran
  type: dict
open_error:
  description: Why the port did not open, with its C(kind) (missing, busy, permission, not a serial
    port, other), C(errno), C(text) and, for a port another process holds, C(holder).
  returned: when exit_status is 2
  type: dict
  sample:
    kind: busy
    errno: 16
    text: held by pos-app (pid 812)
    holder:
      pid: 812
      command: pos-app
'''

import time

from ansible.module_utils.basic import AnsibleModule
from ansible_collections.vqr.display.plugins.module_utils.vqr_setup import (
    SETTINGS_ARGUMENT_SPEC, apply_arguments, finish, settings_result)


# Ansible runs the action plugin of the same name, which runs vqr-setup over the
# connection without Python on the host; this is the same task as a module.
def main():
    module = AnsibleModule(argument_spec=SETTINGS_ARGUMENT_SPEC, supports_check_mode=True)
    binary = module.get_bin_path(module.params['binary'], required=True)
    command = [binary] + apply_arguments(module.params, module.check_mode)
    started = time.monotonic()
    rc, stdout, stderr = module.run_command(command)
    finish(module, settings_result(rc, stdout, stderr, int((time.monotonic() - started) * 1000), module._diff))


if __name__ == '__main__':
    main()
