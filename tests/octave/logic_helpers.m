## logic2num and num2logic: conversions both ways, two's complement, unknown bits, 64-bit values,
## and the errors for values that do not fit; then the compiled helpers against their former
## script versions on random values of every width.
assert (exist ("num2logic"), 3, "num2logic is not the oct-file");
assert (exist ("logic2num"), 3, "logic2num is not the oct-file");

cases = {
  ## bits                     mode       number
  '0101',                     '',        5
  'LHLH',                     '',        5
  '0000X001',                 '',        NaN
  'Z',                        '',        NaN
  '11111111',                 'signed',  -1
  '10000000',                 'signed',  -128
  '01111111',                 'signed',  127
  ['0101'; '1111'; '01U1'],   '',        [5; 15; NaN]
  repmat('1', 1, 53),         '',        2^53 - 1
  repmat('1', 1, 64),         '',        intmax('uint64')
  ['1' repmat('0', 1, 63)],   'signed',  intmin('int64')
  ['10' repmat('0', 1, 58)],  'signed',  -bitshift(int64(1), 59)
  'lhLh',                     '',        5
  '1000',                     'SIGNED',  -8
  '0 1',                      '',        NaN
  '',                         '',        zeros(0, 1)
  char(zeros(3, 0)),          '',        [0; 0; 0]
  char(zeros(0, 60)),         'signed',  zeros(0, 1, 'int64')
  ['1' repmat('0', 1, 53); '0' repmat('1', 1, 53)], 'signed', [-bitshift(int64(1), 53); bitshift(int64(1), 53) - 1]
  [repmat('1', 1, 64); repmat('0', 1, 64)], '', [intmax('uint64'); 0]
  ['1' repmat('0', 1, 52)],   'signed',  -2^52
  ['1' repmat('0', 1, 62)],   'signed',  -bitshift(int64(1), 62)
  repmat('1', 1, 63),         'signed',  int64(-1)
};
for i = 1:rows (cases)
  [bits, mode, want] = cases{i, :};
  if (isempty (mode))
    got = logic2num (bits);
  else
    got = logic2num (bits, mode);
  endif
  assert (class (got), class (want), sprintf ('case %d class', i));
  assert (isequaln (got, want), sprintf ('case %d: logic2num gave %s', i, num2str (got')));
endfor

round_trips = {
  ## number              width  bits
  5,                     8,     '00000101'
  -1,                    4,     '1111'
  -8,                    4,     '1000'
  [1; 2],                2,     ['01'; '10']
  true,                  1,     '1'
  int8(-2),              8,     '11111110'
  intmax('uint64'),      64,    repmat('1', 1, 64)
  int64(-2),             64,    [repmat('1', 1, 63) '0']
  2^63,                  64,    ['1' repmat('0', 1, 63)]
  2^64 - 2^11,           64,    [repmat('1', 1, 53) repmat('0', 1, 11)]
  -2^63,                 64,    ['1' repmat('0', 1, 63)]
  -bitshift(int64(1), 62), 63,  ['1' repmat('0', 1, 62)]
  [1 2; 3 0],            2,     ['01'; '11'; '10'; '00']
  single(-3),            4,     '1101'
  int8(-128),            8,     '10000000'
  uint64([1 2^60]),      64,    [repmat('0', 1, 63) '1'; '0001' repmat('0', 1, 60)]
  [true false],          1,     ['1'; '0']
  1:3,                   2,     ['01'; '10'; '11']
  sparse([1 0 2]),       2,     ['01'; '00'; '10']
  -0,                    2,     '00'
  5,                     int8(8), '00000101'
  [],                    4,     char(zeros(0, 4))
};
for i = 1:rows (round_trips)
  [n, width, want] = round_trips{i, :};
  assert (num2logic (n, width), want, sprintf ('num2logic case %d', i));
endfor
assert (logic2num (num2logic (200, 8)), 200);
assert (logic2num (num2logic (-100, 8), 'signed'), -100);

errors = {
  @() num2logic (16, 4),       'does not fit in 4 bits'
  @() num2logic (-9, 4),       'does not fit in 4 bits'
  @() num2logic (1.5, 4),      'whole numbers'
  @() num2logic (-2^64, 64),   'does not fit in 64 bits'
  @() num2logic (-bitshift(int64(1), 62) - 1, 63), 'does not fit in 63 bits'
  @() num2logic (1, 65),       'WIDTH'
  @() logic2num (repmat('1', 1, 65)), 'at most 64 bits'
  @() logic2num (['X' repmat('1', 1, 59)]), 'bits other than 0 and 1'
  @() logic2num ('01', 'unsigned'), 'signed'
  @() num2logic (NaN, 4),      'whole numbers'
  @() num2logic (Inf, 4),      'whole numbers'
  @() num2logic ([100 1.5], 4), 'whole numbers'
  @() num2logic (2^64, 64),    'num2logic: 1.844674407370955e+19 does not fit in 64 bits'
  @() num2logic (int16([1 -300 7]), 8), 'num2logic: -300 does not fit in 8 bits'
  @() num2logic (uint8(200), 7), 'num2logic: 200 does not fit in 7 bits'
  @() num2logic (intmin('int64'), 63), 'does not fit in 63 bits'
  @() num2logic (1, '8'),      'WIDTH'
  @() num2logic (1, 0),        'WIDTH'
  @() num2logic (1, [8 8]),    'WIDTH'
  @() num2logic (1, NaN),      'WIDTH'
  @() num2logic (1+2i, 4),     'Invalid call to num2logic'
  @() num2logic ('a', 8),      'Invalid call to num2logic'
  @() num2logic ({1}, 2),      'Invalid call to num2logic'
  @() num2logic (1),           'Invalid call to num2logic'
  @() logic2num (5),           'Invalid call to logic2num'
  @() logic2num ('1', 'signed', 'x'), 'Invalid call to logic2num'
  @() logic2num (['X' repmat('1', 1, 53)], 'signed'), 'bits other than 0 and 1 in a 54-bit value'
  @() logic2num (repmat ('1', [2 3 2])), 'row or a matrix'
};
for i = 1:rows (errors)
  [f, text] = errors{i, :};
  try
    f ();
    error ('errors case %d raised nothing', i);
  catch e
    assert (! isempty (strfind (e.message, text)), sprintf ('errors case %d: %s', i, e.message));
  end_try_catch
endfor

## The former script versions as the reference, on random values: every width, several classes,
## values near the limits and beyond them, unknown bits; the same result or the same error.
addpath (fullfile (fileparts (mfilename ("fullpath")), "logic_reference"));
function [value, message] = outcome (f)
  value = [];
  message = "";
  try
    value = f ();
  catch e
    message = strrep (e.message, "_reference", "");
  end_try_catch
endfunction
rand ("seed", 15);
classes = {"double", "int64", "uint64", "int8", "uint16", "logical"};
for width = 1:64
  limit = 2 ^ width;
  near = [0, 1, -1, limit - 1, limit, -limit / 2, -limit / 2 - 1, round((rand (1, 4) - 0.5) * limit * 1.2)];
  for c = 1:numel (classes)
    n = cast (near, classes{c});
    for k = 0:numel (n)
      if (k == 0)
        pick = n;  # all at once: the first that does not fit is named
      else
        pick = n(k);
      endif
      [want, wanterr] = outcome (@() num2logic_reference (pick, width));
      [got, goterr] = outcome (@() num2logic (pick, width));
      assert (strcmp (goterr, wanterr), sprintf ("num2logic, %s width %d: error '%s', want '%s'", classes{c}, width, goterr, wanterr));
      assert (isequal (got, want), sprintf ("num2logic, %s width %d", classes{c}, width));
    endfor
  endfor
  alphabet = "01LHlhXZU-";
  bits = alphabet(1 + floor (rand (5, width) * 6));  # mostly known
  bits(2, :) = alphabet(1 + floor (rand (1, width) * numel (alphabet)));
  for mode = {{}, {"signed"}}
    for r = {1, 1:5, [1 3]}
      [want, wanterr] = outcome (@() logic2num_reference (bits(r{1}, :), mode{1}{:}));
      [got, goterr] = outcome (@() logic2num (bits(r{1}, :), mode{1}{:}));
      assert (strcmp (goterr, wanterr), sprintf ("logic2num, width %d: error '%s', want '%s'", width, goterr, wanterr));
      assert (class (got), class (want), sprintf ("logic2num class, width %d", width));
      assert (isequaln (got, want), sprintf ("logic2num, width %d: %s", width, bits(r{1}(1), :)));
    endfor
  endfor
endfor
