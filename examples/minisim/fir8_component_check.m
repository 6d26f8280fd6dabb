## -*- texinfo -*-
## @deftypefn {} {@var{ok} =} fir8_component_check (@var{text}, @var{where}, @var{stats})
## Checks the "sample I x=X y=Y" lines that a simulator printed for fir8 as a component against
## fir8_model of the samples it drove; prints the mismatches and a summary line naming
## @var{where}.  @var{stats} is what cosimsrv returned.  Needs examples/icarus on the path.
## @end deftypefn
function ok = fir8_component_check (text, where, stats)
  found = regexp (text, 'sample (\d+) x=(-?\d+) y=(-?\d+)', "tokens");
  if (isempty (found))
    printf ("%s", text);
    error ("fir8_component_check: %s printed no samples", where);
  endif
  values = str2double (vertcat (found{:}));
  ref = fir8_model (values(:, 2));
  bad = find (values(:, 3) != ref);
  for i = bad(1:min (end, 10))'
    printf ("mismatch at sample %d: component %d, reference %d\n", values(i, 1), ...
            values(i, 3), ref(i));
  endfor
  printf ("fir8 component in %s: %d samples, %d mismatches, %d calls\n", ...
          where, rows (values), numel (bad), stats.calls);
  ok = isempty (bad) && stats.failures == 0;
endfunction
