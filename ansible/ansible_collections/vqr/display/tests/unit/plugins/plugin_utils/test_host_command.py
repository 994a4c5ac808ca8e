# -*- coding: utf-8 -*-
# Copyright: 2026 the VQ-R730 setting tool team. All rights reserved.
"""The command line the actions run on the host, through a real POSIX shell:
each option's value reaches vqr-setup as one argument, unchanged, whatever
it holds; and the options the controller checks."""

from __future__ import absolute_import, division, print_function

__metaclass__ = type

import json
import os
import subprocess
import sys

import pytest

from ansible_collections.vqr.display.plugins.module_utils.vqr_setup import (
    INFO_ARGUMENT_SPEC, SETTINGS_ARGUMENT_SPEC, info_arguments)
from ansible_collections.vqr.display.plugins.plugin_utils.host_command import (
    command_line, controller_spec, not_run_message, path_options)

# A program that prints its arguments and one variable of its environment as JSON.
ECHO = [sys.executable, '-c', 'import json, os, sys; print(json.dumps([sys.argv[1:], os.environ.get("VQR_X")]))']


def run_in_shell(line, cwd):
    out = subprocess.run(['/bin/sh', '-c', line], cwd=cwd, stdout=subprocess.PIPE, check=True)
    return json.loads(out.stdout)


@pytest.mark.parametrize('value', [
    'PC850 (Multilingual)',
    "O'Brien's till",
    'say "hi"',
    '$(touch pwned)',
    '`touch pwned`',
    'a; touch pwned',
    'a && touch pwned | cat > pwned',
    'two\nlines',
    '~/vqr.log',
    '*',
    '$HOME',
    '',
    '--force',
    u'Caf\u00e9 \u65e5\u672c',
])
def test_every_value_reaches_the_program_as_one_argument_unchanged(value, tmp_path):
    argv = ECHO + ['apply', '--maker', value, '--serial', value]
    args, dummy = run_in_shell(command_line(argv), str(tmp_path))
    assert args == ['apply', '--maker', value, '--serial', value]
    assert os.listdir(str(tmp_path)) == []


def test_the_task_environment_goes_before_the_program():
    args, value = run_in_shell(command_line(ECHO + ['status'], "VQR_X='a b; c'"), '/')
    assert args == ['status']
    assert value == 'a b; c'


def test_the_controller_keeps_paths_as_written_and_checks_the_rest():
    spec = controller_spec(SETTINGS_ARGUMENT_SPEC)
    assert sorted(path_options(SETTINGS_ARGUMENT_SPEC)) == ['binary', 'log', 'settings_file', 'trace']
    assert path_options(spec) == []
    assert spec['memory_switches']['options']['emulate'] == SETTINGS_ARGUMENT_SPEC['memory_switches']['options']['emulate']
    assert spec['baud'] == SETTINGS_ARGUMENT_SPEC['baud']
    # The module's own spec is left as it was.
    assert SETTINGS_ARGUMENT_SPEC['binary']['type'] == 'path'


@pytest.mark.parametrize('rc, stdout, stderr, said', [
    (127, '', 'sh: 1: vqr-setup: not found', 'sh: 1: vqr-setup: not found'),
    (126, '', 'sh: 1: /opt/vqr-setup: Permission denied', 'Permission denied'),
    (127, '', '', 'not found'),
    # vqr-setup itself ran: its report is the result.
    (127, '{"exit_status": 127}', '', None),
    (1, '', 'x', None),
    (0, '{}', '', None),
])
def test_a_program_the_shell_could_not_run_is_said_so(rc, stdout, stderr, said):
    message = not_run_message('vqr-setup', rc, stdout, stderr)
    if said is None:
        assert message is None
    else:
        assert said in message
        assert 'binary option' in message


@pytest.mark.parametrize('params, check_mode, runs', [
    ({}, False, [('ports', ['ports', '--json']), ('status', ['status', '--json'])]),
    ({'state_file': '/s.json', 'port': 'COM2'}, False,
     [('ports', ['ports', '--json']), ('status', ['status', '--json', '--state', '/s.json'])]),
    ({'probe': True, 'port': '/dev/ttyUSB0', 'baud': 9600}, False,
     [('ports', ['ports', '--json']), ('status', ['status', '--json']),
      ('probe', ['test', '--json', '--quiet', '--port', '/dev/ttyUSB0', '--baud', '9600'])]),
    # A probe resets the display: check mode leaves it out.
    ({'probe': True}, True, [('ports', ['ports', '--json']), ('status', ['status', '--json'])]),
])
def test_info_runs(params, check_mode, runs):
    assert info_arguments(params, check_mode) == runs
    assert set(params) <= set(INFO_ARGUMENT_SPEC)
