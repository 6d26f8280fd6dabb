## Ctrl-C (SIGINT) while cosimsrv waits for the next record of a connection: cosimsrv returns at
## once through Octave's interrupt (not an error), the client sees its connection closed, and the
## port no longer accepts. The interrupt ends the script, so the verdict is a printed line.
1;
function t_hold (in, t, info)
  system (sprintf ('sleep 0.3; kill -INT %d', getpid ()), false, 'async');
endfunction

run_hold_case ('t_hold', 'hold: ; done', 'interrupt');
