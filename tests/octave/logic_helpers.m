## logic2num and num2logic: conversions both ways, two's complement, unknown bits, 64-bit values,
## and the errors for values that do not fit.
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
};
for i = 1:rows (cases)
  [bits, mode, want] = cases{i, :};
  if (isempty (mode))
    got = logic2num (bits);
  else
    got = logic2num (bits, mode);
  endif
  assert (class (got), class (want), sprintf ('case %d class', i));
  assert (isequaln (got, want), sprintf ('case %d: logic2num (%s) gave %s', i, bits(1,:), num2str (got')));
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
