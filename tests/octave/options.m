## cosimsrv's arguments: each wrong one is a clear error before anything listens; cosimcmd
## outside a served call; 'calls' ends the connection after that many answers.
1;
function t_kinds (in, t, info)
endfunction

errors = {
  {'socket'},                               "option 'socket' needs a value"
  {'socket', 70000},                        "'socket' takes a whole number from 0 to 65535"
  {'socket', 1.5},                          "'socket' takes a whole number from 0 to 65535"
  {'socket', '4449'},                       "'socket' takes a number"
  {'bogus'},                                "unknown option 'bogus'"
  {'host', '127.0.0.1'},                    "'host' applies to 'socket' only"
  {'socket', 0, 'connections', 0},          "'connections' takes a whole number from 1"
  {'socket', 0, 'onready', 5},              "'onready' takes a function handle"
  {4449},                                   "option 1 must be a name"
  {'socket', 0, 'host', 'no.such.host.invalid'}, "unknown host 'no.such.host.invalid'"
};
for i = 1:rows (errors)
  [args, text] = errors{i, :};
  try
    cosimsrv (args{:});
    error ('case %d raised nothing', i);
  catch e
    assert (! isempty (strfind (e.message, text)), sprintf ('case %d: %s', i, e.message));
  end_try_catch
endfor

try
  cosimcmd ('run 10');
  error ('cosimcmd outside a call raised nothing');
catch e
  assert (! isempty (strfind (e.message, 'no connection is being served')), e.message);
end_try_catch

## 'calls', 2: the first n-function call (t_kinds) is answered twice, then the connection closes.
client = getenv ('COSIMSRV_CLIENT');
outfile = [tempname() '.txt'];
stats = cosimsrv ('socket', 0, 'host', '127.0.0.1', 'calls', 2, 'quiet', ...
                  'onready', @(port) system (sprintf ('%s %d kinds > %s 2>&1', client, port, outfile), ...
                                             false, 'async'));
for i = 1:50
  text = fileread (outfile);
  if (index (text, 'client error'))
    break;
  endif
  pause (0.1);
endfor
unlink (outfile);
lines = strsplit (strtrim (text), "\n");
assert (numel (lines), 3, text);
assert (strncmp (lines{1}, 'kinds: ; done', 13), text);
assert (strncmp (lines{2}, 'text: ; done', 12), text);
assert (strncmp (lines{3}, 'client error', 12), text);
assert ([stats.calls, stats.connections, stats.failures], [2, 1, 0]);
