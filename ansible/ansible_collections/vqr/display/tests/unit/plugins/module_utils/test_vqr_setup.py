# -*- coding: utf-8 -*-
# Copyright: 2026 the VQ-R730 setting tool team. All rights reserved.
"""The tables from options to vqr-setup's arguments and from its exit status
and output to a task's result."""

from __future__ import absolute_import, division, print_function

__metaclass__ = type

import json

import pytest

from ansible_collections.vqr.display.plugins.module_utils.vqr_setup import (
    SETTING_MODE_WARNING, LOG_WARNING, apply_arguments, info_result, settings_result)

BASE = ['apply', '--json', '--quiet']


@pytest.mark.parametrize('params, check_mode, expected', [
    ({}, False, BASE),
    ({'port': '/dev/ttyUSB0', 'baud': 19200, 'data_bits': 7, 'parity': 'Even', 'stop_bits': '1.5'}, False,
     BASE + ['--port', '/dev/ttyUSB0', '--baud', '19200', '--data-bits', '7', '--parity', 'Even',
             '--stop-bits', '1.5']),
    ({'code_table': 'PC850 (Multilingual)', 'international': 'Germany', 'factory_setting': False,
      'initialize': False}, False,
     BASE + ['--code-table', 'PC850 (Multilingual)', '--international', 'Germany', '--change', '--no-init']),
    ({'factory_setting': True, 'initialize': True}, False, BASE + ['--factory']),
    # Initialising is what the set-up does anyway: alone it names the set-up.
    ({'initialize': True}, False, BASE + ['--defaults']),
    ({'memory_switches': {'power_on_status': True, 'small_buffer': False, 'pass_20x2': None,
                          'pass_256x64': False, 'macro': True, 'emulate': '31x'}}, False,
     BASE + ['--power-on-status', 'on', '--small-buffer', 'off', '--pass-256x64', 'off', '--macro', 'on',
             '--emulate', 'off']),
    ({'memory_switches': {'emulate': '41x'}}, False, BASE + ['--emulate', 'on']),
    ({'maker_area': {'maker': 'ACME Retail', 'model': None, 'serial': 'SN 1'}}, False,
     BASE + ['--maker', 'ACME Retail', '--serial', 'SN 1']),
    ({'settings_file': '/etc/R7Custum.ini', 'state_file': 'none', 'log': '/var/log/d.csv', 'trace': '-',
      'force': True}, False,
     BASE + ['--settings', '/etc/R7Custum.ini', '--state', 'none', '--log', '/var/log/d.csv', '--trace', '-',
             '--force']),
    ({'force': False, 'memory_switches': {'macro': False}}, True, BASE + ['--macro', 'off', '--check']),
])
def test_options_become_arguments(params, check_mode, expected):
    assert apply_arguments(params, check_mode) == expected


def operation(status, exit_status=None, **extra):
    op = {'name': 'msw', 'status': status, 'after': {'macro': 'on'},
          'before': {'recorded': True, 'values': {'macro': 'off'}}}
    if exit_status is not None:
        op['exit_status'] = exit_status
        op['outcome'] = {'kind': 'error', 'text': 'first\rsecond', 'lines': ['first', 'second']}
    op.update(extra)
    return op


def report(changed, *operations, **extra):
    out = {'schema_version': 1, 'command': 'apply', 'port': 'COM1', 'device': '/dev/ttyUSB0',
           'changed': changed, 'operations': list(operations)}
    out.update(extra)
    return json.dumps(out)


OPEN_ERROR = {'kind': 'busy', 'errno': 16, 'text': 'held by pos-app (pid 812)',
              'holder': {'pid': 812, 'command': 'pos-app'}}


# rc, stdout, then: failed, changed, msg, warnings
@pytest.mark.parametrize('rc, stdout, failed, changed, msg, warnings', [
    (0, report(True, operation('applied', 0, model='VQ-R730')), False, True, None, []),
    (0, report(False, operation('unchanged')), False, False, None, []),
    (0, report(True, operation('would apply'), check=True), False, True, None, []),
    (1, report(False, operation('failed', 1)), True, False, 'msw: first second', []),
    (4, report(False, operation('failed', 4)), True, False, 'msw: first second', []),
    (2, report(False, operation('failed', 2, open_error=OPEN_ERROR)), True, False, 'msw: first second', []),
    (64, json.dumps({'schema_version': 1, 'error': '--macro takes on or off', 'exit_status': 64}), True, False,
     '--macro takes on or off', []),
    (3, report(False, operation('failed', 3)), True, True, 'msw: first second', [SETTING_MODE_WARNING]),
    (129, report(False, operation('failed', 129)), True, True, 'msw: first second', [SETTING_MODE_WARNING]),
    (130, report(False, operation('failed', 130)), True, True, 'msw: first second', [SETTING_MODE_WARNING]),
    (143, report(False, operation('failed', 143)), True, True, 'msw: first second', [SETTING_MODE_WARNING]),
    (74, report(True, operation('applied', 74), log='failed'), False, True, None, [LOG_WARNING]),
    (73, report(False, operation('not run'), record='not written', record_error='cannot write the record /r: E'),
     True, False, 'vqr-setup could not write its record: cannot write the record /r: E', []),
    (73, report(True, operation('applied', 0), record='not written', record_error='cannot write the record /r: E'),
     True, True, 'vqr-setup could not write its record: cannot write the record /r: E', []),
    (73, json.dumps({'schema_version': 1, 'error': 'no record can be kept: HOME is not set', 'record': 'not written',
                     'exit_status': 73}), True, False, 'vqr-setup could not write its record: no record can be kept: '
     'HOME is not set', []),
])
def test_exit_status_becomes_result(rc, stdout, failed, changed, msg, warnings):
    result = settings_result(rc, stdout, 'stderr text')
    assert result.get('failed', False) is failed
    assert result['changed'] is changed
    assert result.get('msg') == msg
    assert result['warnings'] == warnings
    assert result['exit_status'] == rc
    assert ('open_error' in result) is (rc == 2)
    if rc == 2:
        assert result['open_error'] == OPEN_ERROR
    assert 'unreachable' not in result


def test_a_run_reports_device_model_and_the_diff_halves():
    result = settings_result(0, report(True, operation('applied', 0, model='VQ-R730')), '')
    assert result['device'] == '/dev/ttyUSB0'
    assert result['model'] == 'VQ-R730'
    assert result['before'] == {'msw': {'macro': 'off'}}
    assert result['after'] == {'msw': {'macro': 'on'}}
    assert [op['status'] for op in result['operations']] == ['applied']


@pytest.mark.parametrize('rc, stdout', [(0, ''), (139, 'Segmentation fault'), (99, report(False))])
def test_output_that_is_no_report_or_an_unknown_status_fails_with_what_was_printed(rc, stdout):
    result = settings_result(rc, stdout, 'vqr-setup: cannot run')
    assert result['failed'] is True
    assert str(rc) in result['msg']


PORTS = json.dumps({'schema_version': 1, 'command': 'ports', 'ports': [{'port': 'COM1', 'device': '/dev/ttyS0'}],
                    'present': []})
STATUS = json.dumps({'schema_version': 1, 'command': 'status', 'state': '/s.json',
                     'displays': [{'key': '/dev/pts/3', 'set_ups': []}], 'exit_status': 0})


@pytest.mark.parametrize('probe, facts_probe', [
    (None, None),
    ((0, json.dumps({'command': 'test', 'model': 'VQ-R730', 'identified': True, 'device': '/dev/pts/3',
                     'outcome': {'lines': ['Succeeded.']}, 'exit_status': 0}), ''),
     {'exit_status': 0, 'succeeded': True, 'model': 'VQ-R730', 'identified': True, 'device': '/dev/pts/3',
      'message': 'Succeeded.', 'open_error': None}),
    # A probe that finds nothing is a fact, not a failure.
    ((1, json.dumps({'command': 'test', 'identified': False, 'device': '/dev/pts/3',
                     'outcome': {'lines': ["Couldn't find VQ-R."]}, 'exit_status': 1}), ''),
     {'exit_status': 1, 'succeeded': False, 'model': None, 'identified': False, 'device': '/dev/pts/3',
      'message': "Couldn't find VQ-R.", 'open_error': None}),
])
def test_info_gathers_ports_record_and_probe_and_never_changes(probe, facts_probe):
    result = info_result((0, PORTS, ''), (0, STATUS, ''), probe)
    assert result['changed'] is False
    assert 'failed' not in result
    facts = result['ansible_facts']['vqr_display']
    assert facts['ports'] == [{'port': 'COM1', 'device': '/dev/ttyS0'}]
    assert facts['state'] == '/s.json'
    assert facts['displays'] == [{'key': '/dev/pts/3', 'set_ups': []}]
    assert facts.get('probe') == facts_probe


def test_info_fails_when_the_record_cannot_be_shown():
    result = info_result((0, PORTS, ''), (64, json.dumps({'error': 'the record is a folder', 'exit_status': 64}), ''))
    assert result['failed'] is True
    assert result['changed'] is False
    assert 'the record is a folder' in result['msg']
