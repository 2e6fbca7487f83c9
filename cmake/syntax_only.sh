#!/bin/sh
# syntax_only.sh OBJECT COMPILER ARGS... SOURCE: the compile rule of a VH_SYNTAX_ONLY build.
# A precompiled header (OBJECT *.gch) is written, since the units' checks load it; any other
# unit is only checked and its object touched for the build's bookkeeping.
object=$1
shift
case $object in
  *.gch | *.pch) exec "$@" -o "$object" ;;
  *) "$@" -fsyntax-only && exec touch "$object" ;;
esac
