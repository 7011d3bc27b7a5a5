#!/usr/bin/env bash
# The strip the package is made with: what dh_strip removes from a program,
# its debugging symbols and the sections that only name the compilers.
exec strip --remove-section=.comment --remove-section=.note "$@"
