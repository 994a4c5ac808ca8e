#!/usr/bin/env bash
# The Ansible collection's own checks, on a copy of it in a temporary folder
# (ansible-test runs inside ansible_collections/NAMESPACE/NAME, writes its
# output there, and takes only the files git tracks when it finds a git
# repository above), with this build's vqr-setup and vqr-sim first on PATH.
#   collection_test.sh units|integration|docs|sanity COLLECTION VQR_SETUP VQR_SIM
set -euo pipefail
mode=$1 collection=$2 setup=$3 sim=$4

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/bin" "$work/ansible_collections/vqr" "$work/home"
ln -s "$setup" "$work/bin/vqr-setup"
ln -s "$sim" "$work/bin/vqr-sim"
cp -r "$collection" "$work/ansible_collections/vqr/display"
rm -rf "$work/ansible_collections/vqr/display/tests/output"
# Debian's Python, which has ansible-core, before any other on PATH.
export PATH="$work/bin:/usr/bin:$PATH"
export ANSIBLE_COLLECTIONS_PATH="$work"
# Ansible's own files (~/.ansible) in the copy, whoever runs the tests.
export HOME="$work/home"
cd "$work/ansible_collections/vqr/display"

# The sanity tests, but those that install their tools from PyPI into a
# virtual environment of their own (pinned versions, fetched with pip), which
# needs a network: ansible-doc's (the docs mode runs ansible-doc itself),
# import, pep8, pylint, runtime-metadata, validate-modules and yamllint.
fetching=(ansible-doc import pep8 pylint runtime-metadata validate-modules yamllint)
python=$(/usr/bin/python3 -c 'import sys; print("%d.%d" % sys.version_info[:2])')

case $mode in
  units)
    ansible-test units --local --python "$python"
    ;;
  integration)
    ansible-test integration --local vqr_display
    ;;
  docs)
    # Each module's documentation renders, with its examples and return values.
    for module in settings info; do
      text=$(ansible-doc "vqr.display.$module")
      for part in EXAMPLES "RETURN VALUES" "OPTIONS"; do
        grep -q "$part" <<<"$text" || { echo "ansible-doc vqr.display.$module has no $part" >&2; exit 1; }
      done
    done
    ansible-doc --list vqr.display | grep -q '^vqr.display.info'
    # Each module's EXAMPLES as the tasks of a play, checked below with the
    # playbooks.
    for module in settings info; do
      ansible-doc --json "vqr.display.$module" | /usr/bin/python3 -c '
import json, sys
doc = next(iter(json.load(sys.stdin).values()))
print("---\n- name: The examples of %s\n  hosts: all\n  gather_facts: false\n  tasks:" % sys.argv[1])
for line in doc["examples"].strip("\n").splitlines():
    print("    " + line if line else "")
' "$module" > "examples/doc-$module.yml"
    done
    # The examples and the integration test's playbook: their modules and
    # options resolve, and they keep ansible-lint's rules, with nothing fetched
    # (its option check cannot load a collection's modules from a path, and
    # warns so).
    for playbook in examples/fleet.yml examples/doc-settings.yml examples/doc-info.yml; do
      ansible-playbook --syntax-check -i localhost, "$playbook"
    done
    ansible-lint --offline --nocolor examples/fleet.yml examples/doc-settings.yml examples/doc-info.yml \
      tests/integration/targets/vqr_display/playbook.yml
    ;;
  sanity)
    args=()
    for t in "${fetching[@]}"; do args+=(--skip-test "$t"); done
    ansible-test sanity --local --python "$python" "${args[@]}"
    ;;
  *)
    echo "usage: collection_test.sh units|integration|docs|sanity COLLECTION VQR_SETUP VQR_SIM" >&2
    exit 64
    ;;
esac
