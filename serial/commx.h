#pragma once
// The port object with its published properties. Setting a property while the
// port is closed only stores it; Open applies them all in a fixed order.
#include "serial/custom_commx.h"

class TCommX : public TCustomCommX {
public:
    using TCustomCommX::TCustomCommX;

    int PortNo() const { return FPortNo; }
    void SetPortNo(int value) { ApplyPortNo(value); }
    int BitRate() const { return FBitRate; }
    void SetBitRate(int value) { ApplyBitRate(value); }
    int CharSize() const { return FCharSize; }
    void SetCharSize(int value) { ApplyCharSize(value); }
    TCommParityBits ParityBit() const { return FParityBit; }
    void SetParityBit(TCommParityBits value) { ApplyParityBit(value); }
    TCommStopBits StopBit() const { return FStopBit; }
    void SetStopBit(TCommStopBits value) { ApplyStopBit(value); }
    TCommFlowCtrls FlowCtrl() const { return FFlowCtrl; }
    void SetFlowCtrl(TCommFlowCtrls value) { ApplyFlowCtrl(value); }
    int TimeOutTrans() const { return FTimeOutTrans; }
    void SetTimeOutTrans(int value) { ApplyTimeOutTrans(value); }
    int TimeOutReceive() const { return FTimeOutReceive; }
    void SetTimeOutReceive(int value) { ApplyTimeOutReceive(value); }
    int BufLenTrans() const { return FBufLenTrans; }
    void SetBufLenTrans(int value) { ApplyBufLenTrans(value); }
    int BufLenReceive() const { return FBufLenReceive; }
    void SetBufLenReceive(int value) { ApplyBufLenReceive(value); }
};
