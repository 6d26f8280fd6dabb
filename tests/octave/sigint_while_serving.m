## Ctrl-C (SIGINT) while cosimsrv waits for the next record of a connection: cosimsrv returns at
## once through Octave's interrupt (not an error), the client sees its connection closed, and the
## port no longer accepts. The interrupt ends the script, so the checks run in the cleanup and
## print a verdict line that the test matches.
1;
function t_hold (in, t, info)
  system (sprintf ('sleep 0.3; kill -INT %d', getpid ()), false, 'async');
endfunction

function start_client (client, port, outfile)
  global served_port;
  served_port = port;
  system (sprintf ('%s %d hold t_hold > %s 2>&1', client, port, outfile), false, 'async');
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
  printf ('%s\n', hold_ended (client, served_port, outfile, toc (started), 'hold: ; done'));
  unlink (outfile);
end_unwind_protect
