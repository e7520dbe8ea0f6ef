import struct
def tables(d):
    n=struct.unpack_from('>H',d,4)[0]; t={}
    for i in range(n):
        tag,cs,off,ln=struct.unpack_from('>4sIII',d,12+16*i); t[tag.decode()]=(off,ln)
    return t
def cmap(d,t):
    off=t['cmap'][0]; n=struct.unpack_from('>H',d,off+2)[0]; m={}
    for i in range(n):
        pid,eid,so=struct.unpack_from('>HHI',d,off+4+8*i); s=off+so
        fmt=struct.unpack_from('>H',d,s)[0]
        if fmt==4:
            segx2=struct.unpack_from('>H',d,s+6)[0]; seg=segx2//2
            ends=struct.unpack_from('>%dH'%seg,d,s+14); starts=struct.unpack_from('>%dH'%seg,d,s+16+segx2)
            deltas=struct.unpack_from('>%dh'%seg,d,s+16+2*segx2); ro_at=s+16+3*segx2
            ros=struct.unpack_from('>%dH'%seg,d,ro_at)
            for k in range(seg):
                for c in range(starts[k],ends[k]+1):
                    if c==0xFFFF: continue
                    if ros[k]==0: g=(c+deltas[k])&0xFFFF
                    else:
                        g=struct.unpack_from('>H',d,ro_at+2*k+ros[k]+2*(c-starts[k]))[0]
                        if g: g=(g+deltas[k])&0xFFFF
                    if g: m.setdefault(c,g)
    return m
def strikes(d,t):
    lo=t['EBLC'][0]; do=t['EBDT'][0]
    n=struct.unpack_from('>I',d,lo+4)[0]; out={}
    for i in range(n):
        b=lo+8+48*i
        arr,size,nsub,_=struct.unpack_from('>IIII',d,b)
        sg,eg=struct.unpack_from('>HH',d,b+40); ppx,ppy,depth,flags=struct.unpack_from('>BBBb',d,b+44)
        gl={}
        for k in range(nsub):
            fg,lg,ao=struct.unpack_from('>HHI',d,lo+arr+8*k)
            h=lo+arr+ao; ifmt,imfmt,imoff=struct.unpack_from('>HHI',d,h)
            if ifmt in (1,3):
                for g in range(fg,lg+1):
                    if ifmt==1: a,bb=struct.unpack_from('>II',d,h+8+4*(g-fg))
                    else: a,bb=struct.unpack_from('>HH',d,h+8+2*(g-fg))
                    gl[g]=(imfmt,do+imoff+a,bb-a,None)
            elif ifmt==2:
                isz=struct.unpack_from('>I',d,h+8)[0]; met=d[h+12:h+20]
                for g in range(fg,lg+1): gl[g]=(imfmt,do+imoff+isz*(g-fg),isz,met)
            else: raise Exception('ifmt %d'%ifmt)
        out[ppy]=gl
    return out
def bitmap(d,e):
    imfmt,off,sz,met=e
    if imfmt==1: # small metrics, byte aligned
        h,w,bx,by,adv=struct.unpack_from('>BBbbB',d,off); p=off+5; rows=[]
        bpr=(w+7)//8
        for r in range(h):
            v=int.from_bytes(d[p+r*bpr:p+(r+1)*bpr],'big'); rows.append(v>>(bpr*8-w) if w else 0)
        return w,h,bx,by,rows
    if imfmt==2:
        h,w,bx,by,adv=struct.unpack_from('>BBbbB',d,off); p=off+5
        bits=int.from_bytes(d[p:off+sz],'big'); nb=(off+sz-p)*8; rows=[]
        for r in range(h):
            rows.append((bits>>(nb-(r+1)*w))&((1<<w)-1))
        return w,h,bx,by,rows
    if imfmt==5:
        h,w,bx,by=met[0],met[1],struct.unpack('b',met[2:3])[0],struct.unpack('b',met[3:4])[0]
        bits=int.from_bytes(d[off:off+sz],'big'); nb=sz*8; rows=[]
        for r in range(h): rows.append((bits>>(nb-(r+1)*w))&((1<<w)-1))
        return w,h,bx,by,rows
    raise Exception('imfmt %d'%imfmt)
