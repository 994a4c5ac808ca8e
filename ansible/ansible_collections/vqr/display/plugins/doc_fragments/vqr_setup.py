# -*- coding: utf-8 -*-
# Copyright: 2026 the VQ-R730 setting tool team. All rights reserved.

from __future__ import absolute_import, division, print_function

__metaclass__ = type


class ModuleDocFragment(object):
    # The options of every vqr-setup command: the line, the settings file,
    # the record and the program.
    DOCUMENTATION = r'''
requirements:
  - C(vqr-setup) on the managed host, from the C(vqr-setup) package, and a POSIX shell. The task
    runs C(vqr-setup) through the connection as one shell command, every option quoted, so the
    host needs no Python.
attributes:
  action:
    support: full
    description: An action plugin runs C(vqr-setup) on the host over the connection; no module is copied there.
  async:
    support: none
  platform:
    platforms: posix
options:
  port:
    description:
      - C(COM1) to C(COM9), or an absolute device path such as C(/dev/ttyUSB0) or a
        C(/dev/serial/by-id/) name.
      - Without it, the settings file's port (C(COM1) by default), which its C([Ports]) section may
        point at any device.
    type: str
  baud:
    description: The line's bit rate.
    type: int
    choices: [115200, 57600, 38400, 19200, 9600, 4800, 2400]
  data_bits:
    description: The line's data bits.
    type: int
    choices: [5, 6, 7, 8]
  parity:
    description: The line's parity.
    type: str
    choices: ['None', Odd, Even]
  stop_bits:
    description: The line's stop bits.
    type: str
    choices: ['1', '1.5', '2']
  settings_file:
    description:
      - A settings file in the format of C(R7Custum.ini) on the managed host, its C([Ports]) section
        included, from which every value not given is taken. It is never written.
    type: path
  state_file:
    description:
      - The record's file on the managed host, or C(none) to keep no record (then every run sends
        everything).
      - By default C(/var/lib/vqr-setup/state.json) for root, else
        C($XDG_STATE_HOME/vqr-setup/state.json).
    type: str
  binary:
    description: The C(vqr-setup) program to run; by default the one found on C(PATH).
    type: path
    default: vqr-setup
'''
