## exit() inside an n-function ends Octave with its status: cosimsrv does not turn it into a
## failure reply, and the connection and the port are closed on the way out (checked by the
## exit handler, which prints the verdict).
1;
function t_exit (in, t, info)
  exit (3);
endfunction

function report ()
  global served_port hold_outfile hold_started;
  verdict = hold_ended (getenv ('COSIMSRV_CLIENT'), served_port, hold_outfile, ...
                        toc (hold_started), 'hold: no reply');
  printf ('%s\n', strrep (verdict, 'interrupt', 'exit'));
  unlink (hold_outfile);
endfunction

global hold_outfile hold_started;
hold_outfile = [tempname() '.txt'];
hold_started = tic;
atexit ('report');
cosimsrv ('socket', 0, 'host', '127.0.0.1', 'quiet', ...
          'onready', @(port) start_hold_client (port, hold_outfile, 't_exit'));
printf ('exit-bad: cosimsrv returned\n');
