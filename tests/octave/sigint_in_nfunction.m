## Ctrl-C while an n-function runs (a loop that never ends): the interrupt is not turned into a
## failure reply; it reaches the prompt, the connection and the port are closed on the way.
1;
function t_busy (in, t, info)
  system (sprintf ('sleep 0.3; kill -INT %d', getpid ()), false, 'async');
  while (true)
    pause (0.02);
  endwhile
endfunction

run_hold_case ('t_busy', 'hold: no reply', 'interrupt');
