## Who can call: cosimsrv listens on 127.0.0.1 unless 'host' names another address, and says so
## when it does; 'nfunctions' limits the functions that calls may run, and a call of any other
## fails with a clear text while serving goes on. Nothing here connects from outside: the
## listening address is read from the system's table of sockets.
1;
function [out, tnext] = t_a (in, t, info)
  out = [];
  tnext = t + 1e-9;
endfunction
function t_b (in, t, info)
endfunction
function t_c (in, t, info)
endfunction

## The local address of the socket listening on PORT, from /proc/net/tcp ("0100007F" is
## 127.0.0.1, "00000000" every address).
function address = listening_address (port)
  address = '';
  table = strsplit (fileread ('/proc/net/tcp'), "\n");
  for k = 2:numel (table)
    fields = strsplit (strtrim (table{k}));
    if (numel (fields) > 3 && strcmp (fields{4}, '0A') ...
        && strcmp (fields{2}, sprintf ('%s:%04X', fields{2}(1:8), port)))
      address = fields{2}(1:8);
    endif
  endfor
endfunction

## onready's way out of cosimsrv once it listens: the error names what it found.
function stop_listening (port)
  error ('stopped:%d:%s', port, listening_address (port));
endfunction

## Listening only: the address bound and the warnings printed, for each way of asking.
cases = {
  {},                                       '0100007F', ''
  {'host', 'localhost'},                    '0100007F', ''
  {'host', '0.0.0.0'},                      '00000000', 'any Octave function on the path'
  {'host', '0.0.0.0', 'nfunctions', {'t_b', 't_a'}}, '00000000', 'the n-functions t_a, t_b'
};
for i = 1:rows (cases)
  [options, address, who] = cases{i, :};
  printed = evalc ('try, cosimsrv (''socket'', 0, options{:}, ''onready'', @stop_listening); catch e, end');
  found = regexp (e.message, 'stopped:(\d+):(\w*)', 'tokens', 'once');
  assert (! isempty (found), sprintf ('case %d: %s', i, e.message));
  assert (found{2}, address, sprintf ('case %d', i));
  warned = regexp (printed, '(?<=warning: cosimsrv: )[^\n]*', 'match');
  if (isempty (who))
    assert (isempty (warned), sprintf ('case %d: %s', i, printed));
  else
    assert (warned, {sprintf('listening on 0.0.0.0:%s: any machine that reaches this port can call %s', ...
                             found{1}, who)}, sprintf ('case %d', i));
  endif
endfor

## Calls of listed and unlisted functions, the list given as a cell array or as one name.
client = getenv ('COSIMSRV_CLIENT');
refused = @(name) sprintf ("; fail n-function '%s' is not in the server's list of allowed n-functions", name);
cases = {
  {'t_a', 't_b'}, {'1:t_a', '1:t_c', '1:t_b', '2:t_c', '1:nosuch', '1:t_a'}, ...
                  {'; next 11', refused('t_c'), '; done', refused('t_c'), refused('nosuch'), '; next 61'}
  't_b',          {'1:t_b', '1:t_a'}, {'; done', refused('t_a')}
};
for i = 1:rows (cases)
  [allowed, calls, want] = cases{i, :};
  outfile = [tempname() '.txt'];
  unwind_protect
    stats = cosimsrv ('socket', 0, 'connections', 1, 'quiet', 'nfunctions', allowed, 'onready', ...
                      @(port) system (sprintf ('%s %d calls %s > %s 2>&1', client, port, ...
                                               strjoin (calls), outfile), false, 'async'));
    replies = strsplit (strtrim (fileread (outfile)), "\n");
  unwind_protect_cleanup
    unlink (outfile);
  end_unwind_protect
  assert (replies, want);
  assert (stats.failures, sum (strncmp (want, '; fail', 6)));
endfor
