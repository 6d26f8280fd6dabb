## Ctrl-C (SIGINT) while cosimsrv waits for the next record of a connection: cosimsrv returns at
## once through Octave's interrupt (not an error), the client sees its connection closed, and the
## port no longer accepts. The interrupt ends the script, so the verdict is a printed line.
1;
function t_hold (in, t, info)
  ## The shell outlives the signal by a second: Octave 7's signal thread can deadlock when the
  ## child's exit (SIGCHLD) lands while it is still taking the SIGINT.
  system (sprintf ('sleep 0.3; kill -INT %d; sleep 1', getpid ()), false, 'async');
endfunction

run_hold_case ('t_hold', 'hold: ; done', 'interrupt');
