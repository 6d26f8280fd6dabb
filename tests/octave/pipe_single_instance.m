## cosimsrv on a pipe serves one client at a time: while one is connected another finds the pipe
## busy; once it has gone the next one is served; the pipe's file goes when cosimsrv returns.
1;
function t_probe (in, t, info)
  global cosim_test_log client pipe_name;
  [~, text] = system (sprintf ('%s pipe:%s probe', client, pipe_name));
  cosim_test_log{end+1} = strtrim (text);
  ## The next client, once this one has gone.
  system (sprintf ('sleep 0.3; %s pipe:%s once t_second > /dev/null 2>&1', client, pipe_name), ...
          false, 'async');
endfunction
function t_second (in, t, info)
  global cosim_test_log;
  cosim_test_log{end+1} = 'second served';
endfunction

global cosim_test_log client pipe_name;
cosim_test_log = {};
client = getenv ('COSIMSRV_CLIENT');
pipe_name = sprintf ('cosimsrv-test-%d', getpid ());
stats = cosimsrv ('pipe', pipe_name, 'connections', 2, 'quiet', 'onready', ...
                  @(port) system (sprintf ('%s pipe:%s once t_probe > /dev/null 2>&1', client, ...
                                           pipe_name), false, 'async'));
assert (cosim_test_log, {'probe: refused', 'second served'});
assert ([stats.connections, stats.calls], [2, 2]);
assert (exist (sprintf ('/tmp/numeko-%d/%s', getuid (), pipe_name), 'file'), 0);
