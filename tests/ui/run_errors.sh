#!/usr/bin/env bash
# run_errors.sh LOG: the program's ERROR lines in a run's log, but one. An output slow to let go
# of its display while the program closes (a loaded machine presenting through the X socket) is
# logged and its window destroyed later, once the engine has stopped: that line is no fault of
# the run; every other error is.
exec awk '/Closing: the outputs\./ { closing = 1 }
  /ERROR/ && !(closing && /the engine did not release its display in time\./)' "$1"
