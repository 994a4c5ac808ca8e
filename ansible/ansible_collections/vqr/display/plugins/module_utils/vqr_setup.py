# -*- coding: utf-8 -*-
# Copyright: 2026 the VQ-R730 setting tool team. All rights reserved.
"""The two tables the modules share: from a module's options to the arguments
of vqr-setup, and from vqr-setup's exit status and --json output to a module's
result (failed, changed, msg, warnings)."""

from __future__ import absolute_import, division, print_function

__metaclass__ = type

import json

# The options both modules take (documented in doc_fragments/vqr_setup.py).
COMMON_ARGUMENT_SPEC = dict(
    port=dict(type='str'),
    baud=dict(type='int', choices=[115200, 57600, 38400, 19200, 9600, 4800, 2400]),
    data_bits=dict(type='int', choices=[5, 6, 7, 8]),
    parity=dict(type='str', choices=['None', 'Odd', 'Even']),
    stop_bits=dict(type='str', choices=['1', '1.5', '2']),
    settings_file=dict(type='path'),
    state_file=dict(type='str'),
    binary=dict(type='path', default='vqr-setup'),
)

# The settings module's options, the common ones and its own.
SETTINGS_ARGUMENT_SPEC = dict(
    COMMON_ARGUMENT_SPEC,
    code_table=dict(type='str'),
    international=dict(type='str'),
    factory_setting=dict(type='bool'),
    initialize=dict(type='bool'),
    memory_switches=dict(type='dict', options=dict(
        power_on_status=dict(type='bool'),
        small_buffer=dict(type='bool'),
        pass_20x2=dict(type='bool'),
        pass_256x64=dict(type='bool'),
        macro=dict(type='bool'),
        emulate=dict(type='str', choices=['41x', '31x']),
    )),
    maker_area=dict(type='dict', options=dict(
        maker=dict(type='str'),
        model=dict(type='str'),
        serial=dict(type='str', required=True),
    )),
    force=dict(type='bool', default=False),
    log=dict(type='path'),
    trace=dict(type='path'),
)

# The info module's options.
INFO_ARGUMENT_SPEC = dict(COMMON_ARGUMENT_SPEC, probe=dict(type='bool', default=False))

# Options of every command: option name -> vqr-setup's flag.
LINE_OPTIONS = (
    ('port', '--port'),
    ('baud', '--baud'),
    ('data_bits', '--data-bits'),
    ('parity', '--parity'),
    ('stop_bits', '--stop-bits'),
    ('settings_file', '--settings'),
)

# Options of the set-ups and of the record.
VALUE_OPTIONS = (
    ('code_table', '--code-table'),
    ('international', '--international'),
    ('state_file', '--state'),
    ('log', '--log'),
    ('trace', '--trace'),
)

MEMORY_SWITCHES = (
    ('power_on_status', '--power-on-status'),
    ('small_buffer', '--small-buffer'),
    ('pass_20x2', '--pass-20x2'),
    ('pass_256x64', '--pass-256x64'),
    ('macro', '--macro'),
)

EMULATE = {'41x': 'on', '31x': 'off'}

MAKER_AREA = (
    ('maker', '--maker'),
    ('model', '--model'),
    ('serial', '--serial'),
)

# Exit statuses of vqr-setup.
PLAIN_FAILURES = (1, 2, 4, 64)
STOPPED_IN_A_SETTING = (3, 129, 130, 143)
RECORD_FAILED = 73
LOG_FAILED = 74

SETTING_MODE_WARNING = ('The display may still be in a setting mode: the run stopped or a write failed '
                        'while it was being set. Run the task again to set it whole.')
LOG_WARNING = 'The settings were stored, but the log line could not be written (vqr-setup exit status 74).'


def _on_off(value):
    return 'on' if value else 'off'


def line_arguments(params):
    """The flags of every command, for the options given (None: not given)."""
    args = []
    for name, flag in LINE_OPTIONS:
        value = params.get(name)
        if value is not None:
            args += [flag, str(value)]
    return args


def apply_arguments(params, check_mode=False):
    """vqr-setup's arguments for the settings module: always apply with --json
    and --quiet; --check in check mode."""
    args = ['apply', '--json', '--quiet']
    args += line_arguments(params)
    for name, flag in VALUE_OPTIONS:
        value = params.get(name)
        if value is not None:
            args += [flag, str(value)]
    factory = params.get('factory_setting')
    if factory is not None:
        args.append('--factory' if factory else '--change')
    initialize = params.get('initialize')
    if initialize is False:
        args.append('--no-init')
    elif initialize is True and params.get('code_table') is None and params.get('international') is None \
            and factory is None:
        # Initialising is the default: only naming the set-up says to run it.
        args.append('--defaults')
    switches = params.get('memory_switches') or {}
    for name, flag in MEMORY_SWITCHES:
        value = switches.get(name)
        if value is not None:
            args += [flag, _on_off(value)]
    if switches.get('emulate') is not None:
        args += ['--emulate', EMULATE[switches['emulate']]]
    maker = params.get('maker_area') or {}
    for name, flag in MAKER_AREA:
        value = maker.get(name)
        if value is not None:
            args += [flag, str(value)]
    if params.get('force'):
        args.append('--force')
    if check_mode:
        args.append('--check')
    return args


def info_arguments(params, check_mode=False):
    """The runs of vqr-setup for the info module, by the key of info_result:
    the ports, the record and, with probe and not in check mode, the test."""
    state = ['--state', params['state_file']] if params.get('state_file') is not None else []
    runs = [('ports', ['ports', '--json']), ('status', ['status', '--json'] + state)]
    if params.get('probe') and not check_mode:
        runs.append(('probe', ['test', '--json', '--quiet'] + line_arguments(params)))
    return runs


def parse_output(stdout):
    """vqr-setup's --json object, or None when its output is none."""
    try:
        value = json.loads(stdout)
    except ValueError:
        return None
    return value if isinstance(value, dict) else None


def outcome_message(report):
    """The text of what went wrong: the failed set-up's outcome, line by line,
    or the error of arguments refused."""
    if report.get('error'):
        return report['error']
    for operation in report.get('operations') or []:
        if operation.get('status') == 'failed':
            outcome = operation.get('outcome') or {}
            lines = outcome.get('lines') or [outcome.get('text', '')]
            return '%s: %s' % (operation.get('name'), ' '.join(lines))
    outcome = report.get('outcome') or {}
    lines = outcome.get('lines') or ([outcome['text']] if outcome.get('text') else [])
    return ' '.join(lines)


def open_error(report):
    """The failed set-up's open_error, or the report's own."""
    for operation in report.get('operations') or []:
        if operation.get('open_error'):
            return operation['open_error']
    return report.get('open_error')


def model_of(report):
    for operation in report.get('operations') or []:
        if operation.get('model'):
            return operation['model']
    return report.get('model')


def settings_result(rc, stdout, stderr, elapsed_ms=0, diff=False):
    """The settings module's result from one run of vqr-setup apply, which
    took elapsed_ms; with diff, the diff of before and after."""
    result = _settings_outcome(rc, stdout, stderr)
    result['elapsed_ms'] = elapsed_ms
    if diff and 'before' in result:
        result['diff'] = dict(before=result['before'], after=result['after'])
    return result


def _settings_outcome(rc, stdout, stderr):
    report = parse_output(stdout)
    result = {'changed': False, 'exit_status': rc, 'warnings': []}
    if report is None:
        result['failed'] = True
        result['msg'] = 'vqr-setup gave no report (exit status %d): %s' % (rc, (stderr or stdout or '').strip())
        return result
    operations = report.get('operations') or []
    result['operations'] = operations
    result['device'] = report.get('device')
    result['model'] = model_of(report)
    result['before'] = dict((op['name'], (op.get('before') or {}).get('values')) for op in operations)
    result['after'] = dict((op['name'], op.get('after')) for op in operations)
    result['changed'] = bool(report.get('changed'))
    if rc == 0:
        return result
    if rc in PLAIN_FAILURES:
        result['failed'] = True
        result['msg'] = outcome_message(report) or (stderr or '').strip()
        if rc == 2:
            result['open_error'] = open_error(report)
        return result
    if rc in STOPPED_IN_A_SETTING:
        result['failed'] = True
        result['changed'] = True
        result['msg'] = outcome_message(report) or (stderr or '').strip()
        result['warnings'].append(SETTING_MODE_WARNING)
        return result
    if rc == RECORD_FAILED:
        # Before a set-up nothing was sent; after one the record keeps it as
        # begun, so the next run sends it again.
        result['failed'] = True
        result['msg'] = 'vqr-setup could not write its record: %s' % (
            report.get('record_error') or report.get('error') or (stderr or '').strip())
        return result
    if rc == LOG_FAILED:
        result['changed'] = True
        result['warnings'].append(LOG_WARNING)
        return result
    result['failed'] = True
    result['msg'] = 'vqr-setup ended with exit status %d: %s' % (rc, outcome_message(report) or (stderr or '').strip())
    return result


def info_result(ports, status, probe=None):
    """The info module's facts from ports --json, status --json and, with
    probe, test --json; each given as (rc, stdout, stderr)."""
    facts = {}
    result = {'changed': False, 'warnings': []}
    for key, run in (('ports', ports), ('record', status), ('probe', probe)):
        if run is None:
            continue
        rc, stdout, stderr = run
        report = parse_output(stdout)
        if report is None or (key != 'probe' and rc != 0):
            result['failed'] = True
            result['msg'] = 'vqr-setup %s failed (exit status %d): %s' % (
                {'ports': 'ports', 'record': 'status', 'probe': 'test'}[key], rc,
                (report and outcome_message(report)) or (stderr or stdout or '').strip())
            return result
        if key == 'ports':
            facts['ports'] = report.get('ports') or []
            facts['present'] = report.get('present') or []
        elif key == 'record':
            facts['state'] = report.get('state')
            facts['displays'] = report.get('displays') or []
        else:
            facts['probe'] = {
                'exit_status': rc,
                'succeeded': rc == 0,
                'model': report.get('model'),
                'identified': report.get('identified'),
                'device': report.get('device'),
                'message': outcome_message(report),
                'open_error': report.get('open_error'),
            }
    result['ansible_facts'] = {'vqr_display': facts}
    return result


def finish(module, result):
    """Ends the module with its result: its warnings given, failed or not."""
    for warning in result.pop('warnings'):
        module.warn(warning)
    if result.pop('failed', False):
        module.fail_json(**result)
    module.exit_json(**result)
