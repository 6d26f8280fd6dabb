## Ctrl-C while an n-function runs (a loop that never ends): the interrupt is not turned into a
## failure reply; it reaches the prompt, the connection and the port are closed on the way.
1;
function t_busy (in, t, info)
  system (sprintf ('sleep 0.3; kill -INT %d', getpid ()), false, 'async');
  while (true)
    pause (0.02);
  endwhile
endfunction

function start_client (client, port, outfile)
  global served_port;
  served_port = port;
  system (sprintf ('%s %d hold t_busy > %s 2>&1', client, port, outfile), false, 'async');
endfunction

client = getenv ('COSIMSRV_CLIENT');
outfile = [tempname() '.txt'];
global served_port;
started = tic;
unwind_protect
  cosimsrv ('socket', 0, 'host', '127.0.0.1', 'quiet', ...
            'onready', @(port) start_client (client, port, outfile));
  printf ('interrupt-bad: cosimsrv returned without being interrupted\n');
unwind_protect_cleanup
  printf ('%s\n', hold_ended (client, served_port, outfile, toc (started), 'hold: no reply'));
  unlink (outfile);
end_unwind_protect
