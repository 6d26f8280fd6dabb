## cosimsrv's arguments: each wrong one is a clear error before anything listens; cosimcmd
## outside a served call.

errors = {
  {'socket'},                               "option 'socket' needs a value"
  {'socket', 70000},                        "'socket' takes a whole number from 0 to 65535"
  {'socket', 1.5},                          "'socket' takes a whole number from 0 to 65535"
  {'socket', NaN},                          "'socket' takes a whole number from 0 to 65535"
  {'socket', 0, 'calls', Inf},              "'calls' takes a whole number from 1"
  {'socket', 0, 'calls', 1e300},            "'calls' takes a whole number from 1"
  {'socket', '4449'},                       "'socket' takes a number"
  {'bogus'},                                "unknown option 'bogus'"
  {'host', '127.0.0.1'},                    "'host' applies to 'socket' only"
  {'socket', 0, 'connections', 0},          "'connections' takes a whole number from 1"
  {'socket', 0, 'onready', 5},              "'onready' takes a function handle"
  {4449},                                   "option 1 must be a name"
  {'socket', 0, 'host', 'no.such.host.invalid'}, "unknown host 'no.such.host.invalid'"
  {'socket', 0, 'nfunctions'},              "option 'nfunctions' needs a value"
  {'socket', 0, 'nfunctions', {}},          "'nfunctions' takes a cell array of function names"
  {'socket', 0, 'nfunctions', 5},           "'nfunctions' takes a cell array of function names"
  {'socket', 0, 'nfunctions', {'a', 1}},    "'nfunctions' takes a cell array of function names"
  {'socket', 0, 'nfunctions', {'a', 'disp(1)'}}, "'nfunctions': 'disp(1)' is not the name of an Octave function"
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
