## 'calls' makes cosimsrv return with the connection open; cosimsrv on the same endpoint goes on
## with it where it stopped, so the client loses nothing; cosimsrv ('close') ends such a
## connection.
1;
function t_kinds (in, t, info)
endfunction
function out = t_fail (in, t, info)
  error ('boom %d', 3);
endfunction
function [out, tnext] = t_next (in, t, info)
  out = [];
  tnext = t + 1e-6;
endfunction
function t_cmd (in, t, info)
  cosimcmd ('puts one');
  cosimcmd ('puts two');
endfunction
function start_client (mode, port, outfile)
  system (sprintf ('%s %d %s > %s 2>&1', getenv ('COSIMSRV_CLIENT'), port, mode, outfile), ...
          false, 'async');
endfunction
function lines = client_lines (outfile, last)
  for i = 1:50
    text = fileread (outfile);
    if (index (text, last))
      break;
    endif
    pause (0.1);
  endfor
  lines = strsplit (strtrim (text), "\n");
endfunction

outfile = [tempname() '.txt'];
args = {'socket', 0, 'host', '127.0.0.1', 'quiet'};
s1 = cosimsrv (args{:}, 'calls', 2, 'onready', @(port) start_client ('kinds', port, outfile));
s2 = cosimsrv (args{:}, 'calls', 3);
s3 = cosimsrv (args{:}, 'connections', 1);
assert ([s1.calls, s1.connections; s2.calls, s2.connections; s3.calls, s3.connections], ...
        [2, 0; 3, 0; 10, 1]);
lines = client_lines (outfile, 'after:');
assert (numel (lines), 17, strjoin (lines, "\n"));
assert (lines([1, 4, 9, 14:17]), {'kinds: ; done', 'fail: ; fail t_fail: boom 3', ...
                                  'next: ; next 5000', 'cmd: ; done', 'command: puts one', ...
                                  'command: puts two', 'after: ; next 8000'});
assert (cosimsrv ('close'), false);

## Left open, then closed: the client sees the end of its connection.
s = cosimsrv (args{:}, 'calls', 1, 'onready', @(port) start_client ('kinds', port, outfile));
assert (s.calls, 1);
assert (cosimsrv ('close'), true);
lines = client_lines (outfile, 'client error');
assert (numel (lines), 2, strjoin (lines, "\n"));
assert (strncmp (lines{2}, 'client error', 12), lines{2});

## Left open, then another endpoint asked for: the open connection is closed first.
s = cosimsrv (args{:}, 'calls', 1, 'onready', @(port) start_client ('kinds', port, outfile));
try
  cosimsrv ('pipe', sprintf ('cosimsrv-test-%d', getpid ()), 'quiet', ...
            'onready', @(port) error ('stop here'));
  error ('onready did not stop cosimsrv');
catch e
  assert (e.message, 'stop here');
end_try_catch
assert (cosimsrv ('close'), false);
lines = client_lines (outfile, 'client error');
assert (numel (lines), 2, strjoin (lines, "\n"));
unlink (outfile);
