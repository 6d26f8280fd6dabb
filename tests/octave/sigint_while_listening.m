## Ctrl-C while cosimsrv waits for a first connection: it returns within a slice or two and the
## port accepts no more.
1;
function arm (port)
  global served_port;
  served_port = port;
  ## The shell outlives the signal by a second: Octave 7's signal thread can deadlock when the
  ## child's exit (SIGCHLD) lands while it is still taking the SIGINT.
  system (sprintf ('sleep 0.3; kill -INT %d; sleep 1', getpid ()), false, 'async');
endfunction

global served_port;
client = getenv ('COSIMSRV_CLIENT');
unwind_protect
  cosimsrv ('socket', 0, 'host', '127.0.0.1', 'quiet', 'onready', @(port) arm (port));
  printf ('interrupt-bad: cosimsrv returned without being interrupted\n');
unwind_protect_cleanup
  [~, probe] = system (sprintf ('%s %d probe', client, served_port));
  if (isempty (strfind (probe, 'probe: refused')))
    printf ('interrupt-bad: port still open: %s\n', probe);
  else
    printf ('interrupt-ok\n');
  endif
end_unwind_protect
