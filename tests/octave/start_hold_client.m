## Starts the scripted client in 'hold' mode against PORT, its one call running NFUNCTION, its
## output in OUTFILE; remembers the port in the global served_port for the checks after.
function start_hold_client (port, outfile, nfunction)
  global served_port;
  served_port = port;
  system (sprintf ('%s %d hold %s > %s 2>&1', getenv ('COSIMSRV_CLIENT'), port, nfunction, ...
                   outfile), false, 'async');
endfunction
