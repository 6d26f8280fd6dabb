## cosimsrv against the scripted client over TCP: values of every port kind both ways, the call
## time and text (an immediate call runs the function its text names), failures of the n-function
## and of its outputs, next times, out-of-band commands.
1;
function [out, tnext] = t_kinds (in, t, info)
  assert (in.clk, '1');
  assert (in.data, '0101XZ10');
  assert (in.n, int32 (-7));
  assert (in.x, 2.5);
  assert (in.tin, int64 (1500));
  assert (in.vin, '10ZX');
  assert (in.mem, ['01X'; 'ZHL']);
  assert (in.nums, int32 ([-1 2 3]));
  assert (info.ticks, int64 (t * 1e9));
  assert (info.ports.state.literals, {'idle', 'run', 'stop'});
  assert (info.ports.q.direction, 'out');
  assert (info.ports.mem.direction, 'inout');
  out.q = fliplr (in.data);
  out.m = in.n * 2;
  out.y = [in.x, -1];
  out.tout = in.tin + 1;
  out.vout = 'X1z0';
  out.state = 'run';
  out.bit_o = '1';
  out.mem = ['ZZZ'; '111'];
  out.nums = in.nums + 1;
  tnext = [];
  if (strcmp (info.text, 't_kinds'))
    tnext = t + 5e-9;
  endif
endfunction
function out = t_fail (in, t, info)
  error ('boom %d', 3);
endfunction
function out = t_wrongsize (in, t, info)
  out.q = '01';
endfunction
function out = t_wrongchar (in, t, info)
  out.q = '0101010Q';
endfunction
function out = t_wrongfield (in, t, info)
  out.nosuch = 1;
endfunction
function out = t_range (in, t, info)
  out.m = 1000;
endfunction
function [out, tnext] = t_next (in, t, info)
  out = [];
  tnext = t + 1e-6;
endfunction
function [out, tnext] = t_nextticks (in, t, info)
  out = struct ();
  tnext = info.ticks + int64 (7);
endfunction
function t_noout (in, t, info)
endfunction
function t_cmd (in, t, info)
  cosimcmd ('puts one');
  cosimcmd ('puts two');
endfunction


client = getenv ('COSIMSRV_CLIENT');
outfile = [tempname() '.txt'];
unwind_protect
  stats = cosimsrv ('socket', 0, 'host', '127.0.0.1', 'connections', 1, 'quiet', ...
                    'onready', @(port) system (sprintf ('%s %d kinds > %s 2>&1', ...
                                                        client, port, outfile), false, 'async'));
  lines = strsplit (strtrim (fileread (outfile)), "\n");
unwind_protect_cleanup
  unlink (outfile);
end_unwind_protect

expected = {
  'kinds: bit_o=1 m=-14 mem=ZZZ111 nums=0,3,4 q=01ZX1010 state=1 tout=1501 vout=X1Z0 y=2.5,-1 ; done'
  'text: bit_o=1 m=-14 mem=ZZZ111 nums=0,3,4 q=01ZX1010 state=1 tout=1501 vout=X1Z0 y=2.5,-1 ; next 2005'
  'other: ; next 3500'
  'fail: ; fail t_fail: boom 3'
  'wrongsize: ; fail t_wrongsize: out.q: expected 8 elements for port q, got 2'
  'wrongchar: ; fail t_wrongchar: out.q: ''Q'' is not a value of port q (std_logic: one of UX01ZWLH-)'
  'wrongfield: ; fail t_wrongfield: out.nosuch names no driven port of this instance (driven: q)'
  'range: ; fail t_range: out.m: 1000 is out of the range -100 to 100 of port m'
  'next: ; next 5000'
  'nextticks: ; next 4007'
  'missing: ; fail no Octave function named no_such_function'
  'badname: ; fail ''disp(1)'' is not the name of an Octave function'
  'noout: ; done'
  'cmd: ; done'
  'command: puts one'
  'command: puts two'
  'after: ; next 8000'
};
for i = 1:max (numel (expected), numel (lines))
  if (i > numel (lines) || i > numel (expected) || ! strcmp (lines{i}, expected{i}))
    error ('line %d:\n  got      %s\n  expected %s', i, lines{min (i, end)}, expected{min (i, end)});
  endif
endfor
assert (stats.connections, 1);
assert (stats.calls, 15);
assert (stats.failures, 7);
