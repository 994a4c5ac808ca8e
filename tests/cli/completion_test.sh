#!/usr/bin/env bash
# The bash completion of vqr-setup: sources it and calls its function as bash
# does (COMP_WORDS split at blanks, '=' and ':', COMP_CWORD, COMP_LINE,
# COMP_POINT) for a table of command lines, checking COMPREPLY.
#   completion_test.sh VQR_SETUP COMPLETION_FILE
# The serial devices come from a made-up /sys and /dev in a temporary folder;
# nothing under the real /dev is looked at.
set -uo pipefail
program=$1
completion=$2
tmp=$(mktemp -d "${TMPDIR:-/tmp}/vqr-completion.XXXXXX")
trap 'rm -rf "$tmp"' EXIT

# The system: a USB adapter with its by-id link, an ACM device, a built-in port
# with a UART (ttyS0) and one without (ttyS1), a virtual console (no device).
root=$tmp/root
work=$tmp/work
# Every folder at once (starting a program is what costs here).
mkdir -p "$root/dev/serial/by-id" "$root/dev/pts" "$root/sys/class/tty/tty0" \
  "$root"/sys/class/tty/{ttyUSB0,ttyACM0,ttyS0,ttyS1}/device "$work/logs" "$tmp/bin"
tty_node() { # tty_node NAME [UART TYPE]
  [ $# -lt 2 ] || echo "$2" > "$root/sys/class/tty/$1/type"
  : > "$root/dev/$1"
}
tty_node ttyUSB0
tty_node ttyACM0
tty_node ttyS0 4
tty_node ttyS1 0
tty_node tty0
byid=$root/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A1B2C3-if00-port0
ln -s ../../ttyUSB0 "$byid"
: > "$root/dev/pts/3"

# Files for --settings, --log and --trace.
: > "$work/production.csv"
: > "$work/prod log.csv"
: > "$work/R7Custum.ini"
: > "$work/logs/a.csv"
cd "$work" || exit 1

# vqr-setup on PATH.
ln -s "$program" "$tmp/bin/vqr-setup"

# shellcheck source=/dev/null
source "$completion"
_vqr_setup_root=$root
# The options the function asks of readline (outside a completion bash has none).
compopt() { compopt_args+=" $*"; }

# Splits LINE as bash does for COMP_WORDS: at unquoted blanks, with each run of
# unquoted '=' and ':' a word of its own; the word at POINT is COMP_CWORD (an
# empty one when POINT is between words).
split_line() { # split_line LINE POINT
  local line=$1 point=$2 k c quote='' kind='' t=-1
  local -a starts=() ends=() texts=()
  for ((k = 0; k < ${#line}; k++)); do
    c=${line:k:1}
    if [[ -n $quote ]]; then
      texts[t]+=$c
      [[ $c == "$quote" ]] && quote=
      ends[t]=$((k + 1))
      continue
    fi
    if [[ $c == [[:blank:]] ]]; then
      kind=
      continue
    fi
    local want=word
    [[ $c == [=:] ]] && want='break'
    if [[ $kind != "$want" ]]; then
      t=$((t + 1)) kind=$want
      starts[t]=$k texts[t]=
    fi
    if [[ $c == \\ ]]; then
      texts[t]+=${line:k:2}
      k=$((k + 1))
    else
      texts[t]+=$c
      [[ $c == [\'\"] ]] && quote=$c
    fi
    ends[t]=$((k + 1))
  done
  COMP_WORDS=() COMP_CWORD=-1
  for ((k = 0; k <= t; k++)); do
    if ((COMP_CWORD < 0 && point < starts[k])); then
      COMP_CWORD=${#COMP_WORDS[@]}
      COMP_WORDS+=("")
    fi
    ((COMP_CWORD < 0 && point >= starts[k] && point <= ends[k])) && COMP_CWORD=${#COMP_WORDS[@]}
    COMP_WORDS+=("${texts[k]}")
  done
  if ((COMP_CWORD < 0)); then
    COMP_CWORD=${#COMP_WORDS[@]}
    COMP_WORDS+=("")
  fi
}

passed=0
failed=0
# expect LINE [REPLY...]: the completion of "vqr-setup LINE" with the cursor at
# its end, or at a '^' in it, in any order. A reply "(filenames)" stands for the
# function asking readline to treat the replies as file names. Nothing is
# started here: a line costs what the completion itself starts.
prog=$program
expect() {
  local typed=$1
  shift
  COMP_LINE="$prog $typed"
  COMP_POINT=${#COMP_LINE}
  if [[ $COMP_LINE == *^* ]]; then
    local before=${COMP_LINE%%^*}
    COMP_POINT=${#before}
    COMP_LINE=$before${COMP_LINE#*^}
  fi
  split_line "$COMP_LINE" "$COMP_POINT"
  compopt_args=
  COMPREPLY=()
  _vqr_setup vqr-setup "" ""
  local -a got=("${COMPREPLY[@]}") extra=() missing=()
  [[ $compopt_args == *"-o filenames"* ]] && got+=("(filenames)")
  # The replies wanted, each counted (a '+' before each, as a key is never empty).
  local -A left=()
  local item n
  for item in "$@"; do
    n=${left["+$item"]:-0}
    left["+$item"]=$((n + 1))
  done
  for item in "${got[@]}"; do
    n=${left["+$item"]:-0}
    if ((n > 0)); then
      left["+$item"]=$((n - 1))
    else
      extra+=("$item")
    fi
  done
  for item in "${!left[@]}"; do
    n=${left["$item"]}
    while ((n-- > 0)); do missing+=("${item#+}"); done
  done
  if ((${#extra[@]} == 0 && ${#missing[@]} == 0)); then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    echo "failed: vqr-setup $typed"
    for item in "${missing[@]}"; do echo "  missing $item"; done
    for item in "${extra[@]}"; do echo "  extra   $item"; done
  fi
}

commands=(test defaults msw maker-area apply status ports)
common=(--help --json --quiet --settings --version)
line=(--port --baud --data-bits --parity --stop-bits --log --trace)
coms=(COM1 COM2 COM3 COM4 COM5 COM6 COM7 COM8 COM9)
tables=(PC437 Katakana PC850 PC860 PC863 PC43 WPC1252 PC866 PC852 PC858 Space list)
sets=(USA France Germany U.K. 'Denmark\ I' Sweden Italy 'Spain\ I' Japan Norway 'Denmark\ II'
  'Spain\ II' 'Latin\ America' Korea list)

# The command word, also behind options and their values (a value that is a
# command's name included), and with the command after the cursor.
expect "" "${commands[@]}"
expect "m" msw maker-area
expect "a" apply
expect "apply --m" --msw --maker-area --macro --maker --model
expect "apply --f" --force --factory
expect "status --" "${common[@]}" --state
expect "--state n" none "(filenames)"
expect "msw --st" --stop-bits --state
expect "--msw apply --defaults --co" --code-table
expect "--port COM2 " "${commands[@]}"
expect "--port=COM2 --json t" test
expect "--serial test " "${commands[@]}"
expect "--serial=test m" msw maker-area
expect "--serial test maker-area --" "${common[@]}" "${line[@]}" --state --serial --maker --model
expect "--code-table PC850 --factory defaults --n" --no-init
expect "--s^ maker-area" --settings --stop-bits --state --serial
expect "^ --port COM2" "${commands[@]}"
expect "test x"

# Each command's options, with those of every command; before the command,
# those of every command.
expect "--" "${common[@]}" "${line[@]}"
expect "test " "${common[@]}" "${line[@]}"
expect "ports --" "${common[@]}"
expect "defaults --c" --code-table --change
expect "msw --p" --port --parity --power-on-status --pass-20x2 --pass-256x64
expect "--json --p" --port --parity

# The values, also after '=' and in any case.
expect "--port " "${coms[@]}" "$root/dev/ttyUSB0" "$root/dev/ttyACM0" "$root/dev/ttyS0" "$byid"
expect "--port=CO" "${coms[@]}"
expect "--port com" "${coms[@]}"
expect "--port $root/dev/tty" "$root/dev/ttyUSB0" "$root/dev/ttyACM0" "$root/dev/ttyS0"
expect "--port $root/dev/serial/by-id/usb" "$byid"
expect "--port $root/dev/pts/" "$root/dev/pts/3" "(filenames)"
expect "test --baud " 115200 57600 38400 19200 9600 4800 2400
expect "--baud=1" 115200 19200
expect "--data-bits " 5 6 7 8
expect "--parity o" Odd
expect "--stop-bits=" 1 1.5 2
expect "msw --macro " on off
expect "msw --small-buffer=o" on off
expect "msw --emulate " on off VQ-R41x VQ-R31x
expect "--serial " 
expect "maker-area --maker="
expect "--json="

# Code tables and character sets as vqr-setup lists them; names with a blank
# escaped, or bare inside the quote that opens them.
expect "defaults --code-table " "${tables[@]}"
expect "--code-table=pc86" PC860 PC863 PC866
expect "--code-table l" list
expect "--international " "${sets[@]}"
expect "--international 'Den" "Denmark I" "Denmark II"
expect "defaults --international=lat" 'Latin\ America'

# Files, and - for standard error.
expect "--log " production.csv "prod log.csv" R7Custum.ini logs "(filenames)"
expect "test --log=pro" production.csv "prod log.csv" "(filenames)"
expect "--settings R7" R7Custum.ini "(filenames)"
expect "--settings 'prod" "prod log.csv" production.csv "(filenames)"
expect "--log logs/" logs/a.csv "(filenames)"
expect "--trace " - production.csv "prod log.csv" R7Custum.ini logs "(filenames)"
expect "--trace -" - "(filenames)"

# The program on PATH when the command line names none by a path; a path to no
# program gives 'list' alone.
prog=vqr-setup
PATH=$tmp/bin:$PATH expect "--code-table pc85" PC850 PC852 PC858
prog=$tmp/missing/vqr-setup
expect "--code-table " list
prog=$program

# Without COMP_LINE (bash always sets it): the words as they are.
unset COMP_LINE COMP_POINT
COMP_WORDS=("$program" --port=CO) COMP_CWORD=1
_vqr_setup vqr-setup "" ""
if [[ "${COMPREPLY[*]}" == "${coms[*]/#/--port=}" ]]; then
  passed=$((passed + 1))
else
  failed=$((failed + 1))
  echo "failed: --port=CO without COMP_LINE: ${COMPREPLY[*]}"
fi

echo "completion: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
