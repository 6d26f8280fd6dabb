## cosimsrv against the scripted client whose out-of-band endpoint never takes a connection: the
## n-function's commands wait while every call is still answered at once, and the connection ends
## normally when the client closes. A command longer than the simulator takes fails the call.
1;
function t_cmd (in, t, info)
  cosimcmd ('puts one');
endfunction
function t_longcmd (in, t, info)
  cosimcmd (['puts ' repmat('x', 1, 2^20)]);
endfunction

outfile = [tempname() '.txt'];
unwind_protect
  stats = cosimsrv ('socket', 0, 'host', '127.0.0.1', 'connections', 1, 'quiet', ...
                    'onready', @(port) system (sprintf ('%s %d stall t_cmd t_cmd t_longcmd t_cmd > %s 2>&1', ...
                                                        getenv ('COSIMSRV_CLIENT'), port, ...
                                                        outfile), false, 'async'));
  lines = strsplit (strtrim (fileread (outfile)), "\n");
unwind_protect_cleanup
  unlink (outfile);
end_unwind_protect
assert (lines, {'stall: ; done', 'stall: ; done', ...
                ['stall: ; fail t_longcmd: cosimcmd: a command of 1048581 bytes is longer ' ...
                 'than the 1048576 that the simulator takes'], 'stall: ; done'});
assert ([stats.calls, stats.failures], [4, 1]);
