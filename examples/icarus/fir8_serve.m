## -*- texinfo -*-
## @deftypefn {} {@var{ok} =} fir8_serve (@var{transport}, @var{outdir})
## @deftypefnx {} {@var{ok} =} fir8_serve (@var{transport}, @var{outdir}, @var{samples})
## Serves fir8_tb with cosimsrv for one run of the Icarus test bench: over the shared pipe
## (@var{transport} "pipe") or TCP on a free loopback port ("socket").  Writes, into
## @var{outdir}: server.ready once listening (holding the port), then fir8.dat (sample, input,
## HDL output, reference) and summary.txt.  @var{ok} is true when every output matched.
## @end deftypefn
function ok = fir8_serve (transport, outdir, samples = 1000)
  global fir8_run;
  ## Two tones, one in the pass band and one in the stop band, at 0.9 of full scale, quantized.
  n = (0:samples-1)';
  tones = 0.5 * sin (2 * pi * 0.0125 * n) + 0.4 * sin (2 * pi * 0.4 * n + 0.3);
  stimulus = round (2047 * tones);
  reset = 2;
  x = [zeros(reset, 1); stimulus];
  fir8_run = struct ("x", x, "xbits", num2logic (x, 12), "ref", fir8_model (x), "reset", reset, ...
                     "latency", 4, "y", NaN (numel (x), 1), "mismatches", 0, ...
                     "started", tic (), "seconds", NaN, "timed", 0);

  ready = fullfile (outdir, "server.ready");
  options = {"connections", 1, "quiet", "onready", @(port) mark_ready (ready, port)};
  if (strcmp (transport, "socket"))
    options = [{"socket", 0, "host", "127.0.0.1"}, options];
  elseif (! strcmp (transport, "pipe"))
    error ("fir8_serve: transport must be \"pipe\" or \"socket\"");
  endif
  stats = cosimsrv (options{:});

  r = fir8_run;
  checked = r.reset + 1:numel (r.x);
  unchecked = sum (isnan (r.y(checked)));  # outputs the run never reached
  data = [(1:samples)' - 1, stimulus, r.y(checked), r.ref(checked)];
  fid = fopen (fullfile (outdir, "fir8.dat"), "w");
  fprintf (fid, "# sample input hdl reference\n");
  fprintf (fid, "%d %d %g %d\n", data');
  fclose (fid);

  fid = fopen (fullfile (outdir, "summary.txt"), "w");
  ## seconds: from the first call to the one that saw the last output (timed calls).
  fprintf (fid, ["samples %d\nchecked %d\nmismatches %d\ncalls %d\nfailures %d\n" ...
                 "seconds %.6f\ntimed %d\n"], samples, samples - unchecked, r.mismatches, ...
           stats.calls, stats.failures, r.seconds, r.timed);
  fclose (fid);
  ok = r.mismatches == 0 && unchecked == 0 && stats.failures == 0;
endfunction

## Renamed into place, so that a reader never sees half of it.
function mark_ready (file, port)
  fid = fopen ([file ".new"], "w");
  fprintf (fid, "%d\n", port);
  fclose (fid);
  rename ([file ".new"], file);
endfunction
