-- fir8 as a VHDL shell: the ports of the filter and no behaviour. Linked with numekocp, an Octave
-- function (fir8_component.m) is its behaviour. fir8_component.tcl declares the same in minisim.
library ieee;
use ieee.std_logic_1164.all;

entity fir8 is
  port (
    clk : in  std_logic;
    rst : in  std_logic;                       -- synchronous, clears every stage
    x   : in  std_logic_vector(11 downto 0);   -- two's complement samples
    y   : out std_logic_vector(11 downto 0)    -- filtered, 4 clock edges after its sample
  );
end entity;

architecture linked of fir8 is
begin
  -- Empty: the link drives y on every rising edge of clk.
end architecture;
