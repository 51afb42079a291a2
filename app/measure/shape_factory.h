#pragma once
// Makes measurement shapes by kind number, and deep copies of any kind.

class WxShape;

class WxShapeFactory
{
public:
    // A new shape of kind 0 to 26 with its defaults; null for any other number. The caller
    // owns it.
    static WxShape *createShape(int type);
    // A deep copy of the same kind (its own members included); null for null.
    static WxShape *copyShape(const WxShape *shape);
};
