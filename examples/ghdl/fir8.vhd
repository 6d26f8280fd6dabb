-- fir8: an 8-tap symmetric low-pass FIR filter, 12-bit signed samples in and out; the same filter
-- as ../icarus/fir8.v. Four pipeline stages: delay line, pre-adders, products, rounded and
-- saturated sum.
library ieee;
use ieee.std_logic_1164.all;
use ieee.numeric_std.all;

entity fir8 is
  port (
    clk : in  std_logic;
    rst : in  std_logic;             -- synchronous, clears every stage
    x   : in  signed(11 downto 0);
    y   : out signed(11 downto 0)    -- 4 rising edges after its sample
  );
end entity;

architecture rtl of fir8 is
  -- Q1.11 coefficients (they sum to 2048, unit gain at DC); the taps mirror them.
  type coefficients is array (0 to 3) of integer;
  constant h : coefficients := (-12, 22, 298, 716);

  type tap_line is array (0 to 7) of signed(11 downto 0);   -- taps(0) is the newest sample
  type pre_sums is array (0 to 3) of signed(12 downto 0);   -- taps(k) + taps(7 - k)
  type products is array (0 to 3) of signed(24 downto 0);
  signal taps : tap_line := (others => (others => '0'));
  signal pre  : pre_sums := (others => (others => '0'));
  signal prod : products := (others => (others => '0'));
begin
  process (clk)
    variable acc    : signed(26 downto 0);
    variable scaled : signed(15 downto 0);
  begin
    if rising_edge(clk) then
      if rst = '1' then
        taps <= (others => (others => '0'));
        pre  <= (others => (others => '0'));
        prod <= (others => (others => '0'));
        y    <= (others => '0');
      else
        taps <= x & taps(0 to 6);
        for k in 0 to 3 loop
          pre(k)  <= resize(taps(k), 13) + resize(taps(7 - k), 13);
          prod(k) <= pre(k) * to_signed(h(k), 12);
        end loop;
        -- The sum of four 25-bit products needs 27 bits; rounding adds half an output step.
        acc := resize(prod(0), 27) + resize(prod(1), 27) + resize(prod(2), 27) +
               resize(prod(3), 27) + 1024;
        scaled := acc(26 downto 11);
        if scaled > 2047 then
          y <= to_signed(2047, 12);
        elsif scaled < -2048 then
          y <= to_signed(-2048, 12);
        else
          y <= scaled(11 downto 0);
        end if;
      end if;
    end if;
  end process;
end architecture;
