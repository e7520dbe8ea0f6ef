import gzip,struct,sys
def load(path):
    d=gzip.open(path).read()
    m={}
    if d[:2]==b'\x36\x04':
        mode,h=d[2],d[3]; n=512 if mode&1 else 256; off=4
        gl=[d[off+i*h:off+(i+1)*h] for i in range(n)]
        if mode&2:
            p=off+n*h; i=0
            while p+1<len(d) and i<n:
                u=struct.unpack_from('<H',d,p)[0]; p+=2
                if u==0xFFFF: i+=1; continue
                if u==0xFFFE:
                    while struct.unpack_from('<H',d,p)[0]!=0xFFFF: p+=2
                    continue
                m.setdefault(u,gl[i])
        return h,m
    magic,ver,hs,flags,n,cs,h,w=struct.unpack_from('<8I',d,0)
    gl=[d[hs+i*cs:hs+(i+1)*cs] for i in range(n)]
    p=hs+n*cs;i=0
    while p<len(d) and i<n:
        b=d[p]
        if b==0xFF: i+=1;p+=1;continue
        if b==0xFE:
            while d[p]!=0xFF:p+=1
            continue
        # utf8 decode
        if b<0x80: u=b;l=1
        elif b>>5==6: u=b&31;l=2
        elif b>>4==14: u=b&15;l=3
        else: u=b&7;l=4
        for k in range(1,l): u=(u<<6)|(d[p+k]&63)
        p+=l; m.setdefault(u,gl[i])
    return h,m
