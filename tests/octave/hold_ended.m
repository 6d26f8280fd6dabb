## Whether cosimsrv, interrupted or exited while serving the client of 'hold' mode, let go of
## everything: the client saw its connection closed and the port accepts no more. Returns the
## verdict line ('interrupt-ok ...' or 'interrupt-bad: why').
function verdict = hold_ended (client, port, outfile, elapsed, expected_reply)
  text = '';
  for i = 1:50
    if (exist (outfile, 'file'))
      text = fileread (outfile);
    endif
    if (index (text, 'closed by the server'))
      break;
    endif
    pause (0.1);
  endfor
  [~, probe] = system (sprintf ('%s %d probe', client, port));
  if (isempty (strfind (text, expected_reply)) || isempty (strfind (text, 'closed by the server')))
    verdict = sprintf ('interrupt-bad: client saw: %s', text);
  elseif (isempty (strfind (probe, 'probe: refused')))
    verdict = sprintf ('interrupt-bad: port still open: %s', probe);
  elseif (elapsed > 3)
    verdict = sprintf ('interrupt-bad: cosimsrv took %.1f s to return', elapsed);
  else
    verdict = sprintf ('interrupt-ok after %.2f s', elapsed);
  endif
endfunction
