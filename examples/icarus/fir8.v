// fir8: an 8-tap symmetric low-pass FIR filter, 12-bit signed samples in and out.
// Four pipeline stages: delay line, pre-adders, products, rounded and saturated sum.
`timescale 1ns / 1ps
module fir8 (
    input                    clk,
    input                    rst,  // synchronous, clears every stage
    input      signed [11:0] x,
    output reg signed [11:0] y
);
  // Coefficients in Q1.11 (they sum to 2048, unit gain at DC); the taps mirror them, so
  // h = {H0, H1, H2, H3, H3, H2, H1, H0}. fir8_model.m holds the same numbers.
  // Each may be changed when compiling (iverilog -DFIR8_H1=30), to see a trace tell the
  // changed design from the recorded one.
`ifndef FIR8_H0
`define FIR8_H0 -12
`endif
`ifndef FIR8_H1
`define FIR8_H1 22
`endif
`ifndef FIR8_H2
`define FIR8_H2 298
`endif
`ifndef FIR8_H3
`define FIR8_H3 716
`endif
  localparam signed [11:0] H0 = `FIR8_H0, H1 = `FIR8_H1, H2 = `FIR8_H2, H3 = `FIR8_H3;

  reg signed [11:0] taps[0:7];  // taps[0] is the newest sample
  reg signed [12:0] pre [0:3];  // taps[k] + taps[7-k]: one multiply per symmetric pair
  reg signed [24:0] prod[0:3];

  // The sum of four 25-bit products needs 27 bits; rounding adds half an output step.
  wire signed [26:0] acc = prod[0] + prod[1] + prod[2] + prod[3] + 27'sd1024;
  wire signed [15:0] scaled = acc[26:11];
  wire signed [11:0] saturated = scaled > 16'sd2047 ? 12'sd2047 :
                                 scaled < -16'sd2048 ? -12'sd2048 : scaled[11:0];

  integer k;
  always @(posedge clk) begin
    if (rst) begin
      for (k = 0; k < 8; k = k + 1) taps[k] <= 0;
      for (k = 0; k < 4; k = k + 1) begin
        pre[k]  <= 0;
        prod[k] <= 0;
      end
      y <= 0;
    end else begin
      taps[0] <= x;
      for (k = 1; k < 8; k = k + 1) taps[k] <= taps[k-1];
      for (k = 0; k < 4; k = k + 1) pre[k] <= taps[k] + taps[7-k];
      prod[0] <= pre[0] * H0;
      prod[1] <= pre[1] * H1;
      prod[2] <= pre[2] * H2;
      prod[3] <= pre[3] * H3;
      y <= saturated;
    end
  end
endmodule
