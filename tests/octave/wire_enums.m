## cosimsrv against the scripted client: enumeration ports driven by literal image. Character
## literals differ by case ('a' is not 'A'); identifiers do not; an image that is no literal is
## refused by name.
1;
function out = t_char_lower (in, t, info)
  out.ch = "'a'";
endfunction
function out = t_char_upper (in, t, info)
  out.ch = "'B'";
endfunction
function out = t_state_case (in, t, info)
  out.st = 'RUN';
endfunction
function out = t_state_position (in, t, info)
  out.st = 2;
endfunction
function out = t_state_bad (in, t, info)
  out.st = 'busy';
endfunction

cases = {
  't_char_lower',     'ch=2 ; done'
  't_char_upper',     'ch=1 ; done'
  't_state_case',     'st=1 ; done'
  't_state_position', 'st=2 ; done'
  't_state_bad',      '; fail t_state_bad: out.st: ''busy'' is not a literal of port st (one of idle, run, stop)'
};
outfile = [tempname() '.txt'];
unwind_protect
  cosimsrv ('socket', 0, 'host', '127.0.0.1', 'connections', 1, 'quiet', ...
            'onready', @(port) system (sprintf ('%s %d enums %s > %s 2>&1', ...
                                                getenv ('COSIMSRV_CLIENT'), port, ...
                                                strjoin (cases(:, 1)', ' '), outfile), ...
                                       false, 'async'));
  lines = strsplit (strtrim (fileread (outfile)), "\n");
unwind_protect_cleanup
  unlink (outfile);
end_unwind_protect
assert (numel (lines), rows (cases), strjoin (lines, "\n"));
for i = 1:rows (cases)
  assert (lines{i}, [cases{i, 1} ': ' cases{i, 2}]);
endfor
