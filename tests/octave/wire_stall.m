## cosimsrv against the scripted client whose out-of-band endpoint never takes a connection: the
## n-function's commands wait while every call is still answered at once, and the connection ends
## normally when the client closes.
1;
function t_cmd (in, t, info)
  cosimcmd ('puts one');
endfunction

outfile = [tempname() '.txt'];
unwind_protect
  stats = cosimsrv ('socket', 0, 'host', '127.0.0.1', 'connections', 1, 'quiet', ...
                    'onready', @(port) system (sprintf ('%s %d stall t_cmd > %s 2>&1', ...
                                                        getenv ('COSIMSRV_CLIENT'), port, ...
                                                        outfile), false, 'async'));
  lines = strsplit (strtrim (fileread (outfile)), "\n");
unwind_protect_cleanup
  unlink (outfile);
end_unwind_protect
assert (lines, repmat ({'stall: ; done'}, 1, 3));
assert ([stats.calls, stats.failures], [3, 0]);
