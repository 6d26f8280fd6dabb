## exit() inside an n-function ends Octave with its status: cosimsrv does not turn it into a
## failure reply, and the sockets are closed on the way out (checked by the exit handler).
1;
function t_exit (in, t, info)
  exit (3);
endfunction

function start_client (client, port, outfile)
  global served_port;
  served_port = port;
  system (sprintf ('%s %d hold t_exit > %s 2>&1', client, port, outfile), false, 'async');
endfunction

function report ()
  global served_port client outfile started;
  printf ('%s\n', strrep (hold_ended (client, served_port, outfile, toc (started), ...
                                      'hold: no reply'), 'interrupt', 'exit'));
  unlink (outfile);
endfunction

global served_port client outfile started;
client = getenv ('COSIMSRV_CLIENT');
outfile = [tempname() '.txt'];
started = tic;
atexit ('report');
cosimsrv ('socket', 0, 'host', '127.0.0.1', 'quiet', ...
          'onready', @(port) start_client (client, port, outfile));
printf ('exit-bad: cosimsrv returned\n');
