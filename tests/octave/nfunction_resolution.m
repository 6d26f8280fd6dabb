## cosimsrv looks an n-function up once per connection: a definition made during the connection
## takes effect on the next connection, or at once for a function whose last call failed (it is
## looked up again after every failure, so a function defined after a call found none runs too).
1;
function [out, tnext] = t_a (in, t, info)
  out = [];
  tnext = t + 1e-9;
endfunction
function t_redefine (in, t, info)
  eval ("function [out, tnext] = t_a (in, t, info)\n out = [];\n tnext = t + 2e-9;\nendfunction");
endfunction
function t_flip (in, t, info)
  error ('first');
endfunction
function t_fix (in, t, info)
  eval ("function [out, tnext] = t_flip (in, t, info)\n out = [];\n tnext = t + 3e-9;\nendfunction");
  eval ("function [out, tnext] = t_late (in, t, info)\n out = [];\n tnext = t + 4e-9;\nendfunction");
endfunction

outfile = [tempname() '.txt'];
client = getenv ('COSIMSRV_CLIENT');
unwind_protect
  stats = cosimsrv ('socket', 0, 'host', '127.0.0.1', 'connections', 2, 'quiet', 'onready', ...
                    @(port) system (sprintf (['%s %d stall t_a t_redefine t_a t_flip t_late t_fix ' ...
                                              't_flip t_late > %s 2>&1; %s %d stall t_a >> %s 2>&1'], ...
                                             client, port, outfile, client, port, outfile), ...
                                    false, 'async'));
  lines = strsplit (strtrim (fileread (outfile)), "\n");
unwind_protect_cleanup
  unlink (outfile);
end_unwind_protect
## Call k of a connection is at 10 k ticks.
assert (lines, {'stall: ; next 11', ...                     # t_a as defined at first
                'stall: ; done', ...
                'stall: ; next 31', ...                     # still the one resolved on this connection
                'stall: ; fail t_flip: first', ...
                'stall: ; fail no Octave function named t_late', ...
                'stall: ; done', ...
                'stall: ; next 73', ...                     # failed, so looked up again
                'stall: ; next 84', ...
                'stall: ; next 12'});                       # the next connection: the new t_a
assert ([stats.calls, stats.failures], [9, 2]);
