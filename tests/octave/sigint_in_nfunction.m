## Ctrl-C while an n-function runs (a loop that never ends): the interrupt is not turned into a
## failure reply; it reaches the prompt, the connection and the port are closed on the way.
1;
function t_busy (in, t, info)
  ## The shell outlives the signal by a second: Octave 7's signal thread can deadlock when the
  ## child's exit (SIGCHLD) lands while it is still taking the SIGINT.
  system (sprintf ('sleep 0.3; kill -INT %d; sleep 1', getpid ()), false, 'async');
  while (true)
    pause (0.02);
  endwhile
endfunction

run_hold_case ('t_busy', 'hold: no reply', 'interrupt');
