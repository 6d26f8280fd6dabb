## A function that fails the same way on every call: each link's identical failures are warned
## three times in full, then counted and summed up once, when the link's failure changes or when
## the connection ends. Every call is still answered with the failure.
1;
function t_same (in, t, info)
  error ('always the same');
endfunction
function t_other (in, t, info)
  error ('something else');
endfunction

outfile = [tempname() '.txt'];
client = getenv ('COSIMSRV_CLIENT');
## Link 1 fails 7 times, link 2 (the same function) twice among them; then link 1 fails another
## way (an immediate call of t_other) and goes back to the first failure 4 times.
calls = [repmat({'1:t_same'}, 1, 4), {'2:t_same'}, repmat({'1:t_same'}, 1, 3), {'2:t_same'}, ...
         {'1:t_other'}, repmat({'1:t_same'}, 1, 4)];
unwind_protect
  printed = evalc (['stats = cosimsrv (''socket'', 0, ''connections'', 1, ''onready'', ' ...
                    '@(port) system (sprintf (''%s %d calls %s > %s 2>&1'', client, port, ' ...
                    'strjoin (calls), outfile), false, ''async''));']);
  replies = strsplit (strtrim (fileread (outfile)), "\n");
unwind_protect_cleanup
  unlink (outfile);
end_unwind_protect
assert (numel (replies), numel (calls));
for k = 1:numel (calls)
  want = '; fail t_same: always the same';
  if (strcmp (calls{k}, '1:t_other'))
    want = '; fail t_other: something else';
  endif
  assert (replies{k}, want);
endfor
assert ([stats.calls, stats.failures], [numel(calls), numel(calls)]);

warned = regexp (printed, '(?<=warning: cosimsrv: )[^\n]*', 'match');
same = 't_same: always the same';
assert (warned, {same, same, same, same, ...                 # link 1 three times, link 2 once
                 same, ...                                   # link 2's second
                 [same ' (repeated 4 more times)'], ...      # link 1 changes its failure
                 't_other: something else', ...
                 same, same, same, ...
                 [same ' (repeated 1 more time)']});         # at the end of the connection
