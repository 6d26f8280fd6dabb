// A Verilog instance for the Octave link test: y follows a, the low four bits inverted, so that
// 4-state values that Octave drives into a come back through y.
`timescale 1ns / 1ps
module xor_dut(input [7:0] a, output [7:0] y);
  assign y = a ^ 8'h0f;
endmodule
module top;
  wire [7:0] a;
  wire [7:0] y;
  xor_dut u_dut(.a(a), .y(y));
  initial begin
    #50 $display("at 50: a=%b y=%b", a, y);
    $finish;
  end
endmodule
