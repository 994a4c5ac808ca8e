# -*- coding: utf-8 -*-
# Copyright: 2026 the VQ-R730 setting tool team. All rights reserved.
"""The modules run as modules on a host, each with a stand-in vqr-setup that
prints a report and its arguments: the same tables as the actions give."""

from __future__ import absolute_import, division, print_function

__metaclass__ = type

import json
import os
import subprocess
import sys

import pytest

MSW = {'schema_version': 1, 'command': 'apply', 'port': 'COM1', 'device': '/dev/pts/3', 'changed': False,
       'operations': [{'name': 'msw', 'status': 'unchanged', 'after': {'macro': 'on'},
                       'before': {'recorded': True, 'values': {'macro': 'on'}}}]}
PORTS = {'command': 'ports', 'ports': [{'port': 'COM1', 'device': '/dev/pts/3'}], 'present': []}
STATUS = {'command': 'status', 'state': '/s.json', 'displays': [], 'exit_status': 0}


def stand_in(tmp_path, reports):
    """A vqr-setup that writes its arguments to args.txt, a line each run, and
    prints the report for its first argument."""
    program = tmp_path / 'vqr-setup'
    cases = ''.join("  %s) cat <<'EOF'\n%s\nEOF\n  ;;\n" % (name, json.dumps(report)) for name, report in reports.items())
    program.write_text(u'#!/bin/sh\necho "$*" >> "%s/args.txt"\ncase $1 in\n%sesac\n' % (tmp_path, cases))
    program.chmod(0o755)
    return str(program)


def run_module(name, args, tmp_path):
    path = tmp_path / 'args.json'
    path.write_text(json.dumps({'ANSIBLE_MODULE_ARGS': args}))
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(p for p in sys.path if p))
    out = subprocess.run([sys.executable, '-m', 'ansible_collections.vqr.display.plugins.modules.' + name, str(path)],
                         stdout=subprocess.PIPE, env=env, check=False)
    return json.loads(out.stdout)


@pytest.mark.parametrize('check_mode', [False, True])
def test_settings_as_a_module(check_mode, tmp_path):
    binary = stand_in(tmp_path, {'apply': MSW})
    args = {'binary': binary, 'port': '/dev/pts/3', 'memory_switches': {'macro': True}, '_ansible_check_mode': check_mode,
            '_ansible_diff': True}
    result = run_module('settings', args, tmp_path)
    assert result['changed'] is False
    assert 'failed' not in result
    assert result['exit_status'] == 0
    assert result['diff'] == {'before': {'msw': {'macro': 'on'}}, 'after': {'msw': {'macro': 'on'}}}
    expected = 'apply --json --quiet --port /dev/pts/3 --macro on' + (' --check' if check_mode else '')
    assert (tmp_path / 'args.txt').read_text().splitlines() == [expected]


def test_info_as_a_module(tmp_path):
    binary = stand_in(tmp_path, {'ports': PORTS, 'status': STATUS})
    result = run_module('info', {'binary': binary, 'state_file': '/s.json'}, tmp_path)
    assert result['changed'] is False
    assert result['ansible_facts']['vqr_display']['ports'] == PORTS['ports']
    assert result['ansible_facts']['vqr_display']['state'] == '/s.json'
    assert (tmp_path / 'args.txt').read_text().splitlines() == ['ports --json', 'status --json --state /s.json']
